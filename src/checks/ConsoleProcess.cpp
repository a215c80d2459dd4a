#include "checks/ConsoleProcess.h"

#include "platform/Processes.h"

#include <QStringList>
#include <algorithm>

namespace {

QString LowerAsciiLetters(QString aText) {
    for (QChar& c : aText)
        if (c.unicode() >= u'A' && c.unicode() <= u'Z')
            c = QChar(c.unicode() - u'A' + u'a');
    return aText;
}

} // namespace

QString DefaultConsoleProcessNames() {
#ifdef Q_OS_WIN
    return QStringLiteral("cmd.exe");
#else
    return QStringLiteral("phoenixminer,ethdcrminer64");
#endif
}

void AddProcessName(TProcessList& aList, const QString& aValue) {
    aList.push_back(TProcessRecord{aValue});
}

void FillProcessList(TProcessList& aList) {
    aList.clear();
    for (const std::string& name : platform::processNames())
        AddProcessName(aList, QString::fromStdString(name));
}

bool IsConsoleProcessFound(const TProcessList& aList, const QString& aConsoleProcessNames) {
    QStringList wanted;
    for (const QString& name : aConsoleProcessNames.split(u','))
        if (const QString trimmed = name.trimmed(); !trimmed.isEmpty())
            wanted.append(LowerAsciiLetters(trimmed));
    return std::any_of(aList.begin(), aList.end(), [&](const TProcessRecord& aRecord) {
        return wanted.contains(LowerAsciiLetters(aRecord.ProcessName));
    });
}
