#include "support/WindowFixture.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

namespace testsupport {

TWindowFixture::~TWindowFixture() {
    FWindow.reset();
}

TfrmMainUSB& TWindowFixture::Start(bool aRunFormCreate) {
    TRigEnvironment env = Environment();
    env.TrayAvailable = TrayAvailable;
    env.TrayCanAppear = TrayCanAppear;
    FWindow = std::make_unique<TfrmMainUSB>(env);
    if (aRunFormCreate)
        FWindow->FormCreate();
    return *FWindow;
}

TfrmMainUSB& TWindowFixture::Restart() {
    if (FWindow)
        FWindow->close();
    FWindow.reset();
    return Start();
}

TfrmMainUSB& TWindowFixture::RestartAfterKill() {
    FWindow.reset();
    return Start();
}

QStringList TWindowFixture::LogLines() const {
    QStringList lines;
    const QTextDocument* doc = FWindow->Memo_log->document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        lines << b.text();
    return lines;
}

QColor TWindowFixture::LogLineColor(int aLine) const {
    const QTextBlock b = FWindow->Memo_log->document()->findBlockByNumber(aLine);
    for (auto it = b.begin(); !it.atEnd(); ++it)
        return it.fragment().charFormat().foreground().color();
    return {};
}

} // namespace testsupport
