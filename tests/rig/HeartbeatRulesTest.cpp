#include "rig/HeartbeatRules.h"

#include <climits>
#include <gtest/gtest.h>

namespace {

TEST(HeartbeatRulesTest, ParametersAreTheSixteenBitValuesOnTheWire) {
    const struct {
        int ResetAfter;
        int Heartbeat;
        int TestReboot;
    } cases[] = {
        {1, 60, 60},
        {3, 180, 180},
        {4, 240, 240},
        {5, 5, 300},
        {10, 10, 600},
        {0, 0, 0},
        {-1, 65476, 65476}, // a typed negative number, as the wire carries it
        {1092, 1092, 65520},
        {2000, 2000, 65535}, // a test reboot's delay is held at the largest, never wrapped
        {65535, 65535, 65535},
        {INT_MIN, 0, 0}, // hand-edited extremes: no overflow
        {INT_MAX, 65535, 65535},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HeartbeatParameter(c.ResetAfter), c.Heartbeat) << c.ResetAfter;
        EXPECT_EQ(TestRebootParameter(c.ResetAfter), c.TestReboot) << c.ResetAfter;
    }
    EXPECT_EQ(MolexParameter(1), 2);
    EXPECT_EQ(MolexParameter(0), 1);
    EXPECT_EQ(MolexParameter(2), 1);
}

// Values the device could not take as they are: a delay below one (0 would
// reboot at once, a hold of 0 s never presses the button) and anything past
// 16 bits, which would wrap to a short delay on the wire.
TEST(HeartbeatRulesTest, DeviceValuesOutsideWhatTheDeviceTakesAreRefused) {
    const struct {
        const char* What;
        TDeviceValueChoice (*Choose)(int, int);
        int Wanted;
        int InForce;
        int Result;
        bool Accepted;
    } cases[] = {
        {"reset", ChooseResetAfter, 1, 3, 1, true},
        {"reset", ChooseResetAfter, 12, 3, 12, true},
        {"reset", ChooseResetAfter, 65535, 3, 65535, true},
        {"reset", ChooseResetAfter, 0, 5, 5, false},
        {"reset", ChooseResetAfter, -4, 5, 5, false},
        {"reset", ChooseResetAfter, INT_MIN, 7, 7, false},
        {"reset", ChooseResetAfter, 0, 0, 3, false}, // nothing valid yet
        {"reset", ChooseResetAfter, 0, -1, 3, false},
        {"reset", ChooseResetAfter, 65536, 7, 7, false},
        {"reset", ChooseResetAfter, INT_MAX, 3, 3, false},
        {"reset", ChooseResetAfter, 70000, 65536, 3, false},
        {"power", ChoosePowerAfter, 1, 5, 1, true},
        {"power", ChoosePowerAfter, 7, 5, 7, true},
        {"power", ChoosePowerAfter, 65535, 5, 65535, true},
        {"power", ChoosePowerAfter, 0, 8, 8, false},
        {"power", ChoosePowerAfter, -3, 8, 8, false},
        {"power", ChoosePowerAfter, 65536, 8, 8, false},
        {"power", ChoosePowerAfter, 0, 0, 5, false},
    };
    for (const auto& c : cases) {
        const TDeviceValueChoice r = c.Choose(c.Wanted, c.InForce);
        EXPECT_EQ(r.InForce, c.Result) << c.What << " " << c.Wanted << " over " << c.InForce;
        EXPECT_EQ(r.Accepted, c.Accepted) << c.What << " " << c.Wanted << " over " << c.InForce;
    }
}

} // namespace

// Nothing disarms the device: a clean close says when it reboots the rig,
// counted from the last heartbeat it took with the delay that one carried.
TEST(HeartbeatRulesTest, TheCloseSaysWhenTheWatchdogReboots) {
    const QDate day(2024, 12, 13);
    const QString coming = QStringLiteral("Программа закрыта, а WatchDog продолжает отсчёт: ПК "
                                          "будет перезагружен в %1, если до этого не запустить "
                                          "программу снова или не отключить WatchDog.");
    const struct {
        const char* Name;
        QDateTime LastFed; // invalid: never fed this run
        int ResetAfter;
        QDateTime Now;
        QString Expected;
    } cases[] = {
        {"fed a second ago", QDateTime(day, QTime(8, 0, 0)), 3, QDateTime(day, QTime(8, 0, 1)),
         coming.arg("08:03:00")},
        {"paused a minute ago: from the last feed", QDateTime(day, QTime(8, 0, 0)), 3,
         QDateTime(day, QTime(8, 1, 0)), coming.arg("08:03:00")},
        {"a delay of ten minutes", QDateTime(day, QTime(8, 0, 0)), 10,
         QDateTime(day, QTime(8, 0, 1)), coming.arg("08:10:00")},
        {"past midnight: the date too", QDateTime(day, QTime(23, 58, 30)), 3,
         QDateTime(day, QTime(23, 58, 31)), coming.arg("00:01:30 14.12.2024")},
        {"the delay ran out long ago", QDateTime(day, QTime(8, 0, 0)), 3,
         QDateTime(day, QTime(9, 0, 0)),
         QStringLiteral("Программа закрыта. WatchDog не получает сигнал жизни с 08:00:00 и должен "
                        "был перезагрузить ПК в 08:03:00.")},
        {"never fed: nothing of a reboot", QDateTime(), 3, QDateTime(day, QTime(8, 0, 0)),
         QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CloseRebootWarning(c.LastFed, c.ResetAfter, c.Now), c.Expected) << c.Name;
}
