// Farm monitoring's controls in the real window, offscreen: what they show
// by default, the endpoint as the settings page switches it, and the
// notifications' receiver shown nowhere. The endpoint and the notifications
// themselves are the rig's (tests/rig/RigMonitoringTest.cpp).
#include "support/TestHttpServer.h"
#include "support/WindowFixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

using testsupport::TTestHttpServer;
using testsupport::TWindowFixture;

namespace {

class MonitoringWindowTest : public ::testing::Test {
  protected:
    TfrmMainUSB& Start(const QString& aConfig) {
        F.Dir.Write("config.ini", ("[SETTINGS]\nIsSetInStartUp=0\n" + aConfig).toUtf8());
        W = &F.Start();
        return *W;
    }

    TWindowFixture F;
    TfrmMainUSB* W = nullptr;
};

TEST_F(MonitoringWindowTest, TheControlsShowTheEndpointOffByDefault) {
    Start(QString());
    EXPECT_FALSE(W->cbMetricsEnabled->isChecked());
    EXPECT_EQ(W->eMetricsAddress->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(W->seMetricsPort->value(), 9932);
}

// The port box and the switch reach the rig at once, and the switch shows
// what the next start finds.
TEST_F(MonitoringWindowTest, TheSettingsPageDrivesTheEndpoint) {
    const quint16 port = testsupport::UnusedLoopbackPort();
    Start(QString());
    W->seMetricsPort->setValue(port);
    W->cbMetricsEnabled->setChecked(true);
    EXPECT_EQ(W->Rig().MetricsPort(), port);
    W = &F.Restart();
    EXPECT_TRUE(W->cbMetricsEnabled->isChecked());
}

// Every text the window shows or logged: no control, tip or line holds the
// receiver's address.
TEST_F(MonitoringWindowTest, TheReceiversAddressIsShownNowhere) {
    TTestHttpServer receiver;
    receiver.SetPage("ok");
    Start(QStringLiteral("[NOTIFY]\nWebhookURL=http://127.0.0.1:%1/bot777:TOKEN-xyz/sendMessage\n")
              .arg(receiver.Port()));
    ASSERT_NE(W->Rig().Notifier(), nullptr);
    W->bPingPauseClick();
    W->bPingPauseClick();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !W->Rig().Notifier()->Posting() && W->Rig().Notifier()->Waiting() == 0; },
        20000));

    EXPECT_FALSE(W->Memo_log->toPlainText().contains(QStringLiteral("TOKEN")));
    for (const QLineEdit* e : W->findChildren<QLineEdit*>())
        EXPECT_FALSE(e->text().contains(QStringLiteral("TOKEN"))) << e->objectName().toStdString();
    for (const QWidget* w : W->findChildren<QWidget*>())
        EXPECT_FALSE(w->toolTip().contains(QStringLiteral("TOKEN")));
    for (const QLabel* l : W->findChildren<QLabel*>())
        EXPECT_FALSE(l->text().contains(QStringLiteral("TOKEN")));
}

} // namespace
