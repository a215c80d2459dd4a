#include "support/TestSupport.h"

#include <QFile>
#include <ctime>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

void ApplyTimeZone() {
#ifdef _WIN32
    _tzset();
#else
    tzset();
#endif
}

} // namespace

namespace testsupport {

TTempDir::TTempDir() {
    EXPECT_TRUE(FDir.isValid());
}

void TTempDir::Write(const QString& aName, const QByteArray& aContent) const {
    QFile f(File(aName));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(aContent);
}

QString TTempDir::WriteExecutable(const QString& aName, const QByteArray& aContent) const {
    Write(aName, aContent);
    QFile::setPermissions(File(aName), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return File(aName);
}

QByteArray TTempDir::Read(const QString& aName) const {
    QFile f(File(aName));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool TTempDir::Exists(const QString& aName) const {
    return QFile::exists(File(aName));
}

unsigned ModeOf(const QString& aPath) {
    struct stat st {};
    if (::stat(aPath.toUtf8().constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

TUserKeyPlace::TUserKeyPlace(const QString& aFolder) : FOld(qgetenv("XDG_CONFIG_HOME")) {
    qputenv("XDG_CONFIG_HOME", aFolder.toUtf8());
}

TUserKeyPlace::~TUserKeyPlace() {
    if (FOld.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", FOld);
}

TTimeZoneScope::TTimeZoneScope(const char* aZone) : FOld(qgetenv("TZ")) {
    qputenv("TZ", aZone);
    ApplyTimeZone();
}

TTimeZoneScope::~TTimeZoneScope() {
    if (FOld.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", FOld);
    ApplyTimeZone();
}

QList<qint64> RigHeartbeatTimes(const QByteArray& aRequests) {
    QList<qint64> times;
    for (const QByteArray& line : aRequests.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 3 && fields[1] == "0")
            times << fields[0].toLongLong();
    }
    return times;
}

} // namespace testsupport
