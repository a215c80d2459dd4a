#pragma once
// Kills a process in the middle of a stream of saves, again and again, so a
// test can check that every kill left a complete old or new file behind.
// The process is the helper ini_save_stress; its file layouts are described
// here so that the helper and the checks agree on them.
#include <QDate>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <functional>

namespace testsupport {

inline const QString cStressSection = QStringLiteral("SETTINGS");
inline const QDate cStressDate(2024, 12, 13);

inline QString StressKey(int aIndex) {
    return QStringLiteral("Key%1").arg(aIndex);
}

// Long values, so that a save takes more than one write of the disk.
inline QString StressReson(int aCounter) {
    return QStringLiteral("Stress reason %1 ").arg(aCounter) + QString(300, u'r');
}
inline QString StressMinerLine(int aCounter) {
    return QStringLiteral("Stress line %1 ").arg(aCounter) + QString(300, u'm');
}
// The counter of a StressReson or StressMinerLine text; -1 for any other text.
inline int StressCounterOf(const QString& aText) {
    static const QRegularExpression re(
        QStringLiteral("^Stress (?:reason|line) (\\d+) (r{300}|m{300})$"));
    const QRegularExpressionMatch m = re.match(aText);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Path of the ini_save_stress helper.
QString IniSaveStressProgram();

// Runs `ini_save_stress aArgs...` `aRuns` times; each time lets the helper
// complete a random number of rounds of saves (0 to 2), kills it with
// SIGKILL at a random instant within the next round and calls `aCheck`,
// which returns an empty string when the file is sound, otherwise what is
// wrong. The shots are aimed by the rounds the helper reports, not by a
// clock: a sanitizer build or a loaded machine saves many times more slowly,
// and its speed changes from one moment to the next. Returns the first fault
// (with the run and the random seed) or an empty string.
QString KillDuringSaves(const QStringList& aArgs, int aRuns,
                        const std::function<QString()>& aCheck);

} // namespace testsupport
