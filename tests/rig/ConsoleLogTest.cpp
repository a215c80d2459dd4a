// Repeats folded on standard output, against a clock the test moves.
#include "rig/ConsoleLog.h"

#include <gtest/gtest.h>

namespace {

const QDateTime kStart(QDate(2024, 12, 13), QTime(12, 0, 0));
const QString kBeat = QStringLiteral("Успешно передали пакет устройству WatchDog");

struct TFolded {
    TConsoleFolder Folder;
    QStringList Out;
    void Add(int aSec, const QString& aMsg, int aKind) {
        Out << Folder.Add(kStart.addSecs(aSec), aMsg, aKind);
    }
    void Tick(int aSec) { Out << Folder.Tick(kStart.addSecs(aSec)); }
};

TEST(ConsoleFolderTest, AMinuteOfHeartbeatsIsAHandfulOfLines) {
    TFolded f;
    // A heartbeat every second, the power-hold pair every three seconds:
    // all of them the same green line.
    for (int s = 0; s < 120; ++s) {
        f.Add(s, kBeat, 3);
        if (s % 3 == 2) {
            f.Add(s, kBeat, 3);
            f.Add(s, kBeat, 3);
        }
        f.Tick(s);
    }
    EXPECT_EQ(f.Out, QStringList({"12:00:00 3 " + kBeat,
                                  "12:01:00 3 " + kBeat + " (повторов: 100 с 12:00:00)"}));
    // The second minute's count is still held: the run goes on.
    f.Out.clear();
    f.Out << f.Folder.Flush(kStart.addSecs(125));
    EXPECT_EQ(f.Out, QStringList({"12:02:05 3 " + kBeat + " (повторов: 99 с 12:01:00)"}));
}

TEST(ConsoleFolderTest, ANewLineAfterRepeatsComesAtOnceAfterTheirCount) {
    TFolded f;
    f.Add(0, "WatchDog не подключен!", 0);
    f.Add(1, "WatchDog не подключен!", 0);
    f.Add(2, "WatchDog не подключен!", 0);
    EXPECT_EQ(f.Out.size(), 1);
    f.Add(3, "Пинг приостановлен!", 2);
    EXPECT_EQ(f.Out, QStringList({"12:00:00 0 WatchDog не подключен!",
                                  "12:00:03 0 WatchDog не подключен! (повторов: 2 с 12:00:00)",
                                  "12:00:03 2 Пинг приостановлен!"}));
}

TEST(ConsoleFolderTest, WhatCountsAsTheSameLine) {
    struct Case {
        const char* Name;
        QString Second;
        int SecondKind;
        bool Folded;
    };
    const Case cases[] = {
        {"same text and kind", "a b", 2, true}, {"a line break inside", "a\nb", 2, true},
        {"another kind", "a b", 0, false},      {"another text", "a  b", 2, false},
        {"an empty message", "", 2, false},
    };
    for (const Case& c : cases) {
        TFolded f;
        f.Add(0, "a b", 2);
        f.Add(1, c.Second, c.SecondKind);
        EXPECT_EQ(f.Out.size(), c.Folded ? 1 : 2) << c.Name;
    }
    TFolded empties;
    empties.Add(0, "", 1);
    empties.Add(1, "", 1);
    EXPECT_EQ(empties.Out, QStringList({"12:00:00 1 "}));
}

TEST(ConsoleFolderTest, CountComesWithinAMinuteEvenWhenNothingElseIsLogged) {
    TFolded f;
    f.Add(0, kBeat, 3);
    f.Add(1, kBeat, 3); // the heartbeat is then paused: silence
    for (int s = 2; s < 60; ++s)
        f.Tick(s);
    EXPECT_EQ(f.Out.size(), 1);
    f.Tick(60);
    EXPECT_EQ(f.Out.last(), "12:01:00 3 " + kBeat + " (повторов: 1 с 12:00:00)");
    for (int s = 61; s < 300; ++s)
        f.Tick(s); // nothing more to say
    EXPECT_EQ(f.Out.size(), 2);
    EXPECT_TRUE(f.Folder.Flush(kStart.addSecs(300)).isEmpty());
}

TEST(ConsoleFolderTest, AClockSetBackDoesNotHoldTheCountBack) {
    TFolded f;
    f.Add(3600, kBeat, 3);
    f.Add(3601, kBeat, 3);
    f.Add(5, kBeat, 3); // network time arrives: an hour earlier
    EXPECT_EQ(f.Out.last(), "12:00:05 3 " + kBeat + " (повторов: 2 с 13:00:00)");
    f.Add(6, kBeat, 3);
    EXPECT_EQ(f.Out.size(), 2);
}

TEST(EventLogConsoleTest, OneLinePerMessage) {
    EXPECT_EQ(EventLogConsoleLine("09:05:07", "WatchDog не подключен!", 0),
              "09:05:07 0 WatchDog не подключен!");
    EXPECT_EQ(EventLogConsoleLine("23:59:59", "a\r\nb\nc", 2), "23:59:59 2 a b c");
}

} // namespace
