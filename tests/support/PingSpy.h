#pragma once
// A "ping" first in PATH that notes every start, for tests of the internet
// probe on Linux: whether the probe started a process at all, and a probe
// held at the point where ping waits for its reply.
#include "support/TestSupport.h"
#include "support/UntilIdle.h"

#include <QByteArray>
#include <sys/types.h>

namespace testsupport {

// Notes every start, then runs aThen (by default it prints nothing and ends).
class TPingSpy {
  public:
    explicit TPingSpy(const QByteArray& aThen = {}) : FOldPath(qgetenv("PATH")) {
        FDir.WriteExecutable(QStringLiteral("ping"),
                             "#!/bin/sh\necho started >> \"$(dirname \"$0\")/starts\"\n" + aThen +
                                 "\n");
        qputenv("PATH", FDir.Path().toUtf8() + ':' + FOldPath);
    }
    ~TPingSpy() { qputenv("PATH", FOldPath); }
    TPingSpy(const TPingSpy&) = delete;
    TPingSpy& operator=(const TPingSpy&) = delete;

    QString Dir() const { return FDir.Path(); }
    int Starts() const {
        return FDir.Exists(QStringLiteral("starts"))
                   ? FDir.Read(QStringLiteral("starts")).count("started")
                   : 0;
    }
    // For a spy made with Gated(): its pid once it runs, and its answer.
    bool WaitForPing() const {
        return ProcessEventsUntil([this] { return FDir.Read("pid").endsWith('\n'); });
    }
    pid_t Pid() const { return pid_t(FDir.Read("pid").trimmed().toInt()); }
    void LetPingAnswer() const { FDir.Write("go", ""); }

  private:
    TTempDir FDir;
    QByteArray FOldPath;
};

// What a gated spy does: it notes its pid and waits, report header printed,
// until the test lets it answer with aAnswer.
inline QByteArray Gated(const QByteArray& aAnswer) {
    return "d=\"$(dirname \"$0\")\"\necho $$ > \"$d/pid\"\n"
           "echo 'PING 198.51.100.7 (198.51.100.7) 56(84) bytes of data.'\n"
           "until [ -e \"$d/go\" ]; do sleep 0.02; done\n" +
           aAnswer;
}
inline const QByteArray kPingAnswered = "echo '1 packets transmitted, 1 received'";
inline const QByteArray kPingUnanswered = "echo '1 packets transmitted, 0 received'\nexit 1";

} // namespace testsupport
