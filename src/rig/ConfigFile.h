#pragma once
// config.ini as a run keeps it: read once at start, then each change saved
// the moment it is made, crash-safely, through the settings table.
#include "rig/Settings.h"

#include <QString>
#include <optional>
#include <utility>

// config.ini in a program folder.
QString ConfigFilePath(const QString& aFolder);

class TConfigFile {
  public:
    explicit TConfigFile(QString aFileName) : FFileName(std::move(aFileName)) {}

    const QString& FileName() const { return FFileName; }

    // Reads every setting into aFields. A file that exists but cannot be
    // read leaves the defaults and is never rewritten; the red line that
    // says so is returned.
    std::optional<QString> Load(TConfigFields& aFields);

    // Writes one setting's current value. A failure returns its red line
    // once per streak of failures, or each time with aEveryFailure (after
    // start-up every change the owner makes is told it did not stick).
    std::optional<QString> Save(const TConfigFields& aFields, TSettingField aField,
                                bool aEveryFailure);

    // The file existed at start but could not be read.
    bool Unreadable() const { return FUnreadable; }
    // A save failed, or the file could not be read, and no save has gone
    // through since.
    bool SaveFailed() const { return FSaveFailed; }

  private:
    QString FFileName;
    bool FUnreadable = false;
    bool FSaveFailed = false;
};

// Stores aPlain sealed as the statistics password of aConfigFile (created
// when missing), owner-only and crash-safe; keeps every other line.
bool StoreServicePassword(const QString& aConfigFile, const QString& aPlain, QString* aError);
// The same for any setting kept sealed (the webhook address).
bool StoreSealedSetting(const QString& aConfigFile, QString TConfigFields::*aField,
                        const QString& aPlain, QString* aError);
