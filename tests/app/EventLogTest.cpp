#include "app/EventLog.h"
#include "support/WindowFixture.h"

#include <QTextCursor>
#include <QTextEdit>
#include <gtest/gtest.h>

using testsupport::TWindowFixture;

namespace {

class EventLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        W = &F.Start(false);
        W->Rig().ClearLog();
    }
    TWindowFixture F;
    TfrmMainUSB* W = nullptr;
};

TEST_F(EventLogTest, SeventeenLinesStayTheEighteenthStartsAfresh) {
    for (int i = 1; i <= 17; ++i)
        W->Rig().AddMessage(QString("m%1").arg(i), 2);
    QStringList lines = F.LogLines();
    ASSERT_EQ(lines.size(), 18);
    EXPECT_EQ(lines.front(), "");
    EXPECT_EQ(lines.back(), "m17");

    W->Rig().AddMessage("m18", 2);
    EXPECT_EQ(F.LogLines(), QStringList({"", "m18"}));
}

TEST_F(EventLogTest, WrappedMessagesCountAsTheLinesTheBoxShows) {
    // 14 short lines and one paragraph wrapped over at least three lines:
    // 16 paragraphs, but more than 17 displayed lines.
    for (int i = 1; i <= 14; ++i)
        W->Rig().AddMessage(QString("m%1").arg(i), 2);
    const QString longMessage =
        QString("Ошибка записи в устройство с использованием usb_control_msg ").repeated(4);
    W->Rig().AddMessage(longMessage, 0);
    ASSERT_EQ(F.LogLines().size(), 16);
    ASSERT_GE(DisplayedLineCount(W->Memo_log), 18);

    W->Rig().AddMessage("next", 2);
    EXPECT_EQ(F.LogLines(), QStringList({"", "next"}));
}

TEST_F(EventLogTest, KindsHaveTheirColours) {
    const struct {
        int Kind;
        QColor Colour;
    } kinds[] = {
        {0, Qt::red}, {1, Qt::black}, {2, Qt::blue}, {3, QColor(0, 0x80, 0)}, {7, Qt::blue}};
    for (const auto& k : kinds)
        W->Rig().AddMessage(QString("kind %1").arg(k.Kind), k.Kind);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(F.LogLineColor(i + 1), kinds[i].Colour) << "kind " << kinds[i].Kind;
}

TEST_F(EventLogTest, EmptyMessageAddsALineAndSelectionDoesNotMoveTheInsertion) {
    W->Rig().AddMessage("first", 2);
    W->Rig().AddMessage("", 2);
    W->Rig().AddMessage("third", 2);
    QTextCursor selection(W->Memo_log->document());
    selection.setPosition(2);
    selection.setPosition(4, QTextCursor::KeepAnchor);
    W->Memo_log->setTextCursor(selection);

    W->Rig().AddMessage("fourth", 3);
    EXPECT_EQ(F.LogLines(), QStringList({"", "first", "", "third", "fourth"}));
    EXPECT_EQ(F.LogLineColor(4), QColor(0, 0x80, 0));
}

} // namespace
