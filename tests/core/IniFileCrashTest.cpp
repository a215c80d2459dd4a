// A reset can cut a settings save at any instant: each cut must leave the
// file complete, as it was before the save or after it.
#include "core/IniFile.h"

#include "support/SaveCrashHarness.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

constexpr int cKeys = 300;

TEST(IniFileCrash, KilledSavesLeaveACompleteFile) {
    testsupport::TTempDir dir;
    const QString path = dir.File(QStringLiteral("config.ini"));
    {
        TIniFile ini(path);
        for (int k = 0; k < cKeys; ++k)
            ini.WriteInteger(testsupport::cStressSection, testsupport::StressKey(k), 0);
        ASSERT_TRUE(ini.Save());
    }

    int lastCounter = 0;
    const auto check = [&]() -> QString {
        TIniFile ini(path);
        if (!ini.Load())
            return QStringLiteral("the file cannot be read");
        const QStringList keys = ini.ReadSection(testsupport::cStressSection);
        const int counter =
            ini.ReadInteger(testsupport::cStressSection, testsupport::StressKey(0), -1);
        bool same = keys.size() == cKeys && counter >= lastCounter;
        for (int k = 0; same && k < cKeys; ++k)
            same = ini.ReadInteger(testsupport::cStressSection, testsupport::StressKey(k), -1) ==
                   counter;
        if (!same)
            return QStringLiteral("after counter %1 the file reads:\n%2")
                .arg(lastCounter)
                .arg(ini.ToText());
        lastCounter = counter;
        return {};
    };
    const QString fault = testsupport::KillDuringSaves(
        {QStringLiteral("ini"), path, QString::number(cKeys)}, 200, check);
    EXPECT_TRUE(fault.isEmpty()) << fault.toStdString();
    EXPECT_GT(lastCounter, 0); // some kills came after saves had begun
    RecordProperty("saves", lastCounter);
}

} // namespace
