// One day's journal printed as a table.
#include "journal/JournalTable.h"

#include "core/IniFile.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Loads the day file whose path the build passes in as VARTEK_EXAMPLE_DAY. EXPECT_TRUE is used
// because the fatal ASSERT macros need a function returning void, so after a failed load the test
// goes on and the table comparison fails as well.
TIniFile exampleDay() {
    TIniFile day(QStringLiteral(VARTEK_EXAMPLE_DAY));
    EXPECT_TRUE(day.Load());
    return day;
}

TEST(JournalTableTest, ExampleDayShowsEveryRunInColumns) {
    // The whole text is compared, so column widths and padding count too. The last run is still
    // open and shows "-" for its duration.
    const QString text = JournalTableText(exampleDay(), QStringLiteral("Журнал за 13.12.2024"));
    // clang-format off
    EXPECT_EQ(text.toStdString(), QStringLiteral(
        "Журнал за 13.12.2024\n"
        "Запусков: 3\n"
        "\n"
        "№  Начало    Длительность  AMD  NVIDIA  Причина                                                      Строка майнера\n"
        "1  8:00:00   2:20:05       2    0       Phoenix. The host-program found zero Mh/s in GPU1. Code -3.  1: 30.061 MH/s (6) 2: 0.000 MH/s (0)\n"
        "2  10:20:05  2:09:55       2    0       OS was frozen. Зависла ОС.                                   -\n"
        "3  12:30:00  -             2    0       -                                                            -\n").toStdString());
    // clang-format on
}

TEST(JournalTableTest, DamagedOrHostileDays) {
    struct Case {
        const char* Name;
        QString Content;
        QString Expected; // a part of the table
    };
    // Expected is matched against the end of the table, so it must include the final line break.
    // In the escape case ESC, BEL and the three-byte direction override each become a single "?",
    // which shows that characters are replaced and not bytes.
    const Case cases[] = {
        {"no runs", "[LOG_DATA]\nStartCount=0\n", "Запусков за этот день не записано.\n"},
        {"count not a number", "[LOG_DATA]\nStartCount=x\nStartTime_1=1:00:00\n",
         "Запусков за этот день не записано.\n"},
        {"negative count", "[LOG_DATA]\nStartCount=-4\n", "Запусков за этот день не записано.\n"},
        {"keys of a run missing", "[LOG_DATA]\nStartCount=2\nStartTime_2=0:00:01\n",
         "1  -        -             -    -       -        -\n"
         "2  0:00:01  -             -    -       -        -\n"},
        {"terminal escapes from the miner page",
         "[LOG_DATA]\nStartCount=1\nLastMinerLine_1=\x1b]0;owned\x07 1: 0.000 MH/s\xe2\x80\xae\n",
         "?]0;owned? 1: 0.000 MH/s?\n"},
    };
    for (const Case& c : cases) {
        TIniFile day(QStringLiteral("unused"));
        day.LoadFromText(c.Content);
        const QString text = JournalTableText(day, QStringLiteral("t"));
        // Name and the full table are printed on failure, since the loop goes on to the next case.
        EXPECT_TRUE(text.endsWith(c.Expected)) << c.Name << "\n" << text.toStdString();
    }
}

} // namespace
