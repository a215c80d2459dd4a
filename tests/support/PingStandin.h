#pragma once
// The stand-in ping.exe (ping_standin.c) and its script, for tests of the
// Windows probe.
#include "support/TestSupport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace testsupport {

// aText in the bytes of a Windows code page (866, 437), as ping prints it.
QByteArray InCodePage(const QString& aText, unsigned aCodePage);

class TPingStandin {
  public:
    // A copy of the stand-in in a folder of its own, under aSubfolder (which
    // may hold blanks) when given.
    explicit TPingStandin(const QString& aSubfolder = {});
    // The stand-in at a path of its own, left where it is (beside the
    // program that is to find it); its script is removed when this goes.
    struct TInPlace {
        QString Program;
    };
    explicit TPingStandin(const TInPlace& aInPlace);
    ~TPingStandin();
    TPingStandin(const TPingStandin&) = delete;
    TPingStandin& operator=(const TPingStandin&) = delete;

    // The path as the toolkit writes it.
    const QString& Program() const { return FProgram; }
    // The script's commands, one a line (see ping_standin.c).
    void Script(const QStringList& aLines) const;
    // A file for "print": the report's bytes, as given.
    QString Report(const QByteArray& aBytes) const;
    // The "note" file's path, and what the runs noted there: the command
    // line and the process id of each, in order.
    QString NoteFile() const;
    QStringList Notes() const;

  private:
    QString ScriptFile() const;

    TTempDir FDir;
    QString FProgram;
};

} // namespace testsupport
