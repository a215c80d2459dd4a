// The statistics password and the real window: nothing the window shows
// holds it, after a post to a real HTTP server on loopback. The posts
// themselves are the rig's (tests/rig/RigStatsTest.cpp).
#include "support/TestHttpServer.h"
#include "support/WindowFixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTextEdit>
#include <algorithm>
#include <gtest/gtest.h>

using testsupport::TTestHttpServer;
using testsupport::TWindowFixture;

namespace {

// The space and the Cyrillic letters take the password through UTF-8 on its way into the file; the
// check below searches only for the ASCII start, "Pa55", so a copy cut short or garbled after it
// is still found.
const char kPassword[] = "Pa55 слово";

TEST(StatsWindowTest, ThePasswordIsNeverShown) {
    TTestHttpServer server;
    server.SetPage(R"({"success":1})");
    TWindowFixture f;
    f.Dir.Write("config.ini", QStringLiteral("[EXPORT_WD_INFO]\nServiceName=127.0.0.1:%1\n"
                                             "ServicePass=%2\nIsSendToServer=1\n"
                                             "[SETTINGS]\nIsSetInStartUp=0\n")
                                  .arg(server.PortText(), QString::fromUtf8(kPassword))
                                  .toUtf8());
    TfrmMainUSB& w = f.Start();
    w.Rig().TSendWDInfoTimer();
    const TThreadsCollection& table = w.Rig().ThreadCollection();
    // qWaitFor keeps the event loop running, which the server in this same process needs to answer
    // the post.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(table.begin(), table.end(),
                               [](const auto& e) { return !e.ThSendInfo || e.NeedFreeMem; });
        },
        20000));

    // Gathered only after the wait, so log lines written during the post are included.
    // findChildren leaves out the window itself, hence its title here.
    QStringList texts{w.windowTitle(), w.Memo_log->toPlainText()};
    for (const QWidget* child : w.findChildren<QWidget*>()) {
        texts << child->toolTip() << child->windowTitle();
        if (const auto* label = qobject_cast<const QLabel*>(child))
            texts << label->text();
        // text() returns the real content even where the echo mode masks it, so a field holding
        // the password behind dots would fail too.
        if (const auto* edit = qobject_cast<const QLineEdit*>(child))
            texts << edit->text();
        if (const auto* button = qobject_cast<const QAbstractButton*>(child))
            texts << button->text();
    }
    for (const QString& text : texts)
        EXPECT_FALSE(text.contains("Pa55")) << text.toStdString();
}

} // namespace
