// The session, the process list, libraries and name lookups on Windows.
#include "platform/DynamicLibrary.h"
#include "platform/Processes.h"
#include "platform/Resolve.h"
#include "platform/Session.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

TEST(SessionWindowsTest, TheExecutableAndTheUsersDataFolder) {
    const QString exe = QString::fromStdString(platform::executablePath());
    EXPECT_EQ(exe, QDir::fromNativeSeparators(QCoreApplication::applicationFilePath()));
    EXPECT_FALSE(exe.contains(u'\\'));
    EXPECT_TRUE(QFileInfo(exe).isFile()) << exe.toStdString();

    const QString data = QString::fromStdString(platform::userDataHome());
    EXPECT_TRUE(QFileInfo(data).isDir()) << data.toStdString();
    EXPECT_FALSE(data.contains(u'\\'));
}

TEST(SessionWindowsTest, TheToolkitChoosesTheDisplay) {
    platform::TDisplayProbe probe;
    EXPECT_EQ(platform::chooseDisplay(probe).Platform, "");
    probe.QpaPlatform = "offscreen";
    EXPECT_EQ(platform::chooseDisplay(probe).Platform, "");
    EXPECT_EQ(platform::chooseDisplay(probe).Reason, "");
}

TEST(SessionWindowsTest, TheEndOfRunSignalIsQuietUntilAsked) {
    const int fd = platform::terminationRequestFd();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(platform::terminationRequestFd(), fd); // one for the whole run
    platform::acknowledgeTerminationRequest();       // nothing pending: returns at once
}

TEST(SessionWindowsTest, TheProcessListHoldsThisTest) {
    const std::vector<std::string> names = platform::processNames();
    const std::string self =
        QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();
    EXPECT_NE(std::find(names.begin(), names.end(), self), names.end()) << self;
    EXPECT_EQ(std::count(names.begin(), names.end(), std::string()), 0);
}

TEST(SessionWindowsTest, LibrariesLoadByNameAndAMissingOneSaysWhy) {
    std::string error = "stale";
    void* kernel = platform::loadLibrary("kernel32.dll", error);
    ASSERT_NE(kernel, nullptr) << error;
    EXPECT_EQ(error, "");
    EXPECT_NE(platform::librarySymbol(kernel, "GetTickCount64"), nullptr);
    EXPECT_EQ(platform::librarySymbol(kernel, "nvmlInit_v2"), nullptr);
    platform::unloadLibrary(kernel);

    EXPECT_EQ(platform::loadLibrary("vartek-no-such-library.dll", error), nullptr);
    EXPECT_NE(error, "");
    EXPECT_EQ(platform::librarySymbol(nullptr, "GetTickCount64"), nullptr);
    platform::unloadLibrary(nullptr);
}

TEST(SessionWindowsTest, LoopbackNamesResolve) {
    int asked = 0;
    const platform::TResolved numeric = platform::resolveHost("127.0.0.1", [&] {
        ++asked;
        return true;
    });
    EXPECT_EQ(numeric.addresses, std::vector<std::string>{"127.0.0.1"}) << numeric.error;
    EXPECT_FALSE(numeric.abandoned);

    const platform::TResolved named = platform::resolveHost("localhost", {});
    EXPECT_FALSE(named.addresses.empty()) << named.error;
}

} // namespace
