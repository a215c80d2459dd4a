// The parts of Qt the program relies on, run under Wine: a widget window
// offscreen, timers, HTTP over loopback and the schannel TLS backend.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontDatabase>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QVBoxLayout>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// Runs the event loop until `done` says so or `ms` pass.
template <typename Done> bool spinUntil(Done done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

// Offscreen unless QT_QPA_PLATFORM names another (windows, under Xvfb).
TEST(WindowsSmoke, WidgetWindowShows) {
    EXPECT_EQ(QGuiApplication::platformName(),
              qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")));
    EXPECT_FALSE(QFontDatabase::families().isEmpty()) << "no fonts: set QT_QPA_FONTDIR";
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(QStringLiteral("Перезагрузка"), &window);
    layout->addWidget(label);
    window.show();
    ASSERT_TRUE(spinUntil([&] { return window.isVisible(); }, 2000));
    EXPECT_GT(label->sizeHint().width(), 0);
    window.close();
    EXPECT_FALSE(window.isVisible());
}

TEST(WindowsSmoke, TimersFireInOrder) {
    QStringList fired;
    QTimer repeating;
    repeating.setInterval(10);
    QObject::connect(&repeating, &QTimer::timeout, [&] { fired << QStringLiteral("tick"); });
    QElapsedTimer clock;
    clock.start();
    repeating.start();
    QTimer::singleShot(100, [&] {
        fired << QStringLiteral("once");
        repeating.stop();
    });
    ASSERT_TRUE(spinUntil([&] { return fired.contains(QStringLiteral("once")); }, 5000));
    EXPECT_GE(clock.elapsed(), 95);
    EXPECT_GE(fired.count(QStringLiteral("tick")), 3);
    EXPECT_EQ(fired.last(), QStringLiteral("once"));
}

TEST(WindowsSmoke, HttpGetFromLoopbackServer) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0)) << server.errorString().toStdString();
    QByteArray request;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* peer = server.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, [&request, peer] {
            request += peer->readAll();
            if (request.contains("\r\n\r\n")) {
                peer->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                            "Content-Length: 5\r\nConnection: close\r\n\r\nhello");
                peer->disconnectFromHost();
            }
        });
    });

    QNetworkAccessManager manager;
    QNetworkRequest get(
        QUrl(QStringLiteral("http://127.0.0.1:%1/status").arg(server.serverPort())));
    get.setTransferTimeout(5000);
    QNetworkReply* reply = manager.get(get);
    ASSERT_TRUE(spinUntil([&] { return reply->isFinished(); }, 10000));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_EQ(reply->readAll(), QByteArray("hello"));
    EXPECT_THAT(request.toStdString(), ::testing::StartsWith("GET /status HTTP/1.1\r\n"));
    reply->deleteLater();
}

TEST(WindowsSmoke, TlsThroughSchannel) {
    EXPECT_THAT(QSslSocket::availableBackends(), ::testing::Contains(QStringLiteral("schannel")));
    EXPECT_EQ(QSslSocket::activeBackend(), QStringLiteral("schannel"));
    EXPECT_TRUE(QSslSocket::supportsSsl());
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
