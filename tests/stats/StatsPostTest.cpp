// One post on its thread, against a name server that never answers: neither
// the post's bound nor a program that is told to end waits for the lookup.
#include "stats/StatsPost.h"
#include "support/DelayedEchoLink.h"
#include "support/NetNamespace.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

namespace {

// This process's /etc/resolv.conf names `aServer` (a mount namespace of its
// own, inside the network namespace the test runs in).
QString UseNameServer(const testsupport::TTempDir& aDir, const QString& aServer) {
    aDir.Write("resolv.conf",
               "nameserver " + aServer.toLatin1() + "\noptions timeout:5 attempts:3\n");
    if (::unshare(CLONE_NEWNS) != 0)
        return QStringLiteral("unshare(CLONE_NEWNS) failed");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(aDir.File("resolv.conf").toLocal8Bit().constData(), "/etc/resolv.conf", nullptr,
                MS_BIND, nullptr) != 0)
        return QStringLiteral("cannot bind a resolv.conf of our own");
    return QString();
}

TEST(StatsPostTest, ASilentNameServerHoldsNeitherTheBoundNorTheEnd) {
    VARTEK_RUN_IN_NET_NAMESPACE();
    // The far end of the link takes every packet and answers none.
    testsupport::TDelayedEchoLink link(-1);
    if (!link.IsUp())
        GTEST_SKIP() << "no TUN device here: " << link.Error().toStdString();
    testsupport::TTempDir dir;
    if (const QString error = UseNameServer(dir, link.PeerAddress()); !error.isEmpty())
        GTEST_SKIP() << error.toStdString();
    const QUrl url(QStringLiteral("http://stats.example.org/hostprogramworker.php"));

    // Told to end while the name is being looked up: ends at once.
    TStatsPostThread cancelled(url, "login=x", 60000, 1024);
    cancelled.start();
    QThread::msleep(300);
    QElapsedTimer ending;
    ending.start();
    cancelled.Cancel();
    ASSERT_TRUE(cancelled.wait(5000));
    EXPECT_LT(ending.elapsed(), 1000);
    EXPECT_EQ(cancelled.Result().Error, TPostError::Cancelled);

    // The bound holds for the lookup too.
    TStatsPostThread bounded(url, "login=x", 500, 1024);
    QElapsedTimer posting;
    posting.start();
    bounded.start();
    ASSERT_TRUE(bounded.wait(5000));
    EXPECT_LT(posting.elapsed(), 2000);
    EXPECT_EQ(bounded.Result().Error, TPostError::TimedOut);
}

} // namespace
