// The statistics password as the rig keeps it on Windows, where it lives in
// the user's DPAPI store: a password typed into config.ini is protected at
// the first start and still reaches the service, and a value this account
// cannot open is neither sent nor rewritten.
#include "rig/ConfigFile.h"
#include "stats/ServiceSecret.h"
#include "support/RigFixture.h"
#include "support/TestHttpServer.h"

#include <QFile>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

using testsupport::RequestBody;
using testsupport::TRigFixture;
using testsupport::TTestHttpServer;

namespace {

const char kPassword[] = "Pa55 слово";

class StatsWindowsTest : public ::testing::Test {
  protected:
    QString Loopback() const { return QStringLiteral("127.0.0.1:") + Server.PortText(); }
    void WaitForPosts() {
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                const TThreadsCollection& table = F.Rig().ThreadCollection();
                return std::all_of(table.begin(), table.end(),
                                   [](const auto& e) { return !e.ThSendInfo || e.NeedFreeMem; });
            },
            20000));
    }
    QString ServicePass() const {
        for (const QString& line : F.Config().split('\n'))
            if (line.startsWith("ServicePass="))
                return line.mid(12).trimmed();
        return {};
    }
    int RedLines(const QString& aText) const {
        const QStringList lines = F.LogLines();
        int count = 0;
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].contains(aText) && F.LogKind(i) == ekError)
                ++count;
        return count;
    }

    TTestHttpServer Server;
    TRigFixture F;
};

TEST_F(StatsWindowsTest, AHandTypedPasswordIsProtectedAtFirstStartAndStillSent) {
    Server.SetPage(R"({"success":1})");
    F.Dir.Write("config.ini", QStringLiteral("[EXPORT_WD_INFO]\r\nServiceName=%1\r\n"
                                             "ServicePass=%2\r\nIsSendToServer=1\r\n"
                                             "[SETTINGS]\r\nIsSetInStartUp=0\r\n")
                                  .arg(Loopback(), QString::fromUtf8(kPassword))
                                  .toUtf8());
    TRig& rig = F.Start();
    EXPECT_TRUE(F.LogLines().contains(
        "Пароль сервера статистики сохранён в config.ini в защищённом виде."));
    const QString stored = ServicePass();
    // The bare base64 of a DPAPI blob, as the Windows program kept it.
    EXPECT_TRUE(stored.startsWith("AQAAA")) << stored.toStdString();
    EXPECT_FALSE(F.Config().contains("Pa55"));
    EXPECT_FALSE(F.Config().contains("sealed:"));

    rig.TSendWDInfoTimer();
    WaitForPosts();
    ASSERT_EQ(Server.RequestCount(), 1);
    EXPECT_TRUE(RequestBody(Server.LastRequest()).contains("&pass=Pa55+%D1%81"));
    EXPECT_FALSE(F.LogLines().join(u'\n').contains("Pa55"));

    // The same account starts again: the value opens without a word and
    // stays as it is.
    TRig& again = F.Restart();
    EXPECT_EQ(F.LogLines().filter("Пароль").size(), 0);
    EXPECT_EQ(ServicePass(), stored);
    again.TSendWDInfoTimer();
    WaitForPosts();
    EXPECT_TRUE(RequestBody(Server.LastRequest()).contains("&pass=Pa55+%D1%81"));
}

// A config.ini brought over from another Windows install (Windows-1251,
// CRLF), whose password that account protected: this account cannot open
// it, and a blob damaged by hand opens nowhere. Neither is sent, neither is
// rewritten, and setting the password again mends it.
TEST_F(StatsWindowsTest, AValueThisAccountCannotOpenIsNeverSentNorRewritten) {
    Server.SetPage(R"({"success":1})");
    QFile fixture(QStringLiteral(VARTEK_WINDOWS_DPAPI_CONFIG));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    QByteArray foreign = fixture.readAll();
    ASSERT_TRUE(foreign.contains("ServicePass=AQAAANCMnd8B"));
    foreign.replace("ServiceName=stats.example.org", "ServiceName=" + Loopback().toLatin1());

    // A blob of this very account with one character changed.
    QByteArray damaged = foreign;
    {
        const QString sealed = *SealServicePass("hunter2");
        QString flipped = sealed;
        flipped[flipped.size() - 8] = flipped[flipped.size() - 8] == 'A' ? 'B' : 'A';
        const int start = int(damaged.indexOf("ServicePass=")) + 12;
        const int end = int(damaged.indexOf('\r', start));
        damaged.replace(start, end - start, flipped.toLatin1());
    }

    for (const QByteArray& config : {foreign, damaged}) {
        SCOPED_TRACE(config.mid(config.indexOf("ServicePass="), 40).toStdString());
        F.Dir.Write("config.ini", config);
        TRig& rig = F.Restart();
        EXPECT_EQ(RedLines("Не удалось расшифровать пароль сервера статистики"), 1)
            << F.LogLines().join('\n').toStdString();
        EXPECT_EQ(F.LogLines().filter("защищённом виде").size(), 0);
        rig.TSendWDInfoTimer();
        QTest::qWait(300);
        EXPECT_EQ(Server.RequestCount(), 0);
        EXPECT_TRUE(rig.ThreadCollection().empty());
        EXPECT_EQ(F.Dir.Read("config.ini"), config);
    }

    // Set again with --set-service-password, it is protected for this
    // account and sent; the comments in the Windows code page stay.
    ASSERT_TRUE(StoreServicePassword(F.Dir.File("config.ini"), "fresh", nullptr));
    TRig& rig = F.Restart();
    EXPECT_EQ(F.LogLines().filter("расшифровать").size(), 0);
    EXPECT_TRUE(ServicePass().startsWith("AQAAA"));
    rig.TSendWDInfoTimer();
    WaitForPosts();
    EXPECT_TRUE(RequestBody(Server.LastRequest()).contains("&pass=fresh&"));
    EXPECT_TRUE(F.Dir.Read("config.ini").startsWith(damaged.left(damaged.indexOf('\n') + 1)));
}

} // namespace
