// vartek_sni_watcher: a minimal StatusNotifierWatcher with a registered host,
// for tests of the tray icon on the session bus they run on. It owns
// org.kde.StatusNotifierWatcher, says "ready" on standard output once it
// does, and prints "item <service> <path>" for every icon that registers, so
// that the test, playing the host, can click it.
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusError>
#include <QStringList>
#include <cstdio>

namespace {

const QString kService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kPath = QStringLiteral("/StatusNotifierWatcher");

class TWatcher : public QObject {
    Q_OBJECT
  public:
    QStringList Items;

  public slots:
    void RegisterItem(const QString& aServiceOrPath) {
        // The toolkit's items name their own service; its object sits at the
        // protocol's usual path.
        const QString service = aServiceOrPath;
        const QString path = QStringLiteral("/StatusNotifierItem");
        Items << service + path;
        std::printf("item %s %s\n", qPrintable(service), qPrintable(path));
        std::fflush(stdout);
        emit ItemRegistered(service + path);
    }

  signals:
    void ItemRegistered(const QString& aItem);
};

class TWatcherAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ RegisteredStatusNotifierItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)
  public:
    explicit TWatcherAdaptor(TWatcher* aWatcher)
        : QDBusAbstractAdaptor(aWatcher), FWatcher(aWatcher) {
        connect(aWatcher, &TWatcher::ItemRegistered, this,
                &TWatcherAdaptor::StatusNotifierItemRegistered);
    }
    QStringList RegisteredStatusNotifierItems() const { return FWatcher->Items; }
    bool IsStatusNotifierHostRegistered() const { return true; }
    int ProtocolVersion() const { return 0; }

  public slots:
    void RegisterStatusNotifierItem(const QString& aService) { FWatcher->RegisterItem(aService); }
    void RegisterStatusNotifierHost(const QString&) {}

  signals:
    void StatusNotifierItemRegistered(const QString& aItem);
    void StatusNotifierItemUnregistered(const QString& aItem);
    void StatusNotifierHostRegistered();

  private:
    TWatcher* FWatcher;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "vartek_sni_watcher: no session bus: %s\n",
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    TWatcher watcher;
    new TWatcherAdaptor(&watcher);
    if (!bus.registerObject(kPath, &watcher) || !bus.registerService(kService)) {
        std::fprintf(stderr, "vartek_sni_watcher: cannot own %s: %s\n", qPrintable(kService),
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

#include "sni_watcher.moc"
