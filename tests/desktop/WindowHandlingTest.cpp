// Dragging the borderless window by its top strip, copying the hash and the
// icon named by the start-up entry.
#include "desktop/WindowHandling.h"
#include "support/WindowFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using testsupport::TWindowFixture;

namespace {

// A mouse event at a screen position, as the platform delivers it.
void sendMouse(QWidget* aControl, QEvent::Type aType, QPoint aGlobal,
               Qt::MouseButton aButton = Qt::NoButton) {
    const Qt::MouseButtons held =
        aType == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(aButton);
    QMouseEvent event(aType, aControl->mapFromGlobal(aGlobal), aGlobal, aButton, held,
                      Qt::NoModifier);
    QApplication::sendEvent(aControl, &event);
}

TEST(DragTest, Arithmetic) {
    const struct {
        QPoint Cursor, Window, Offset;
    } cases[] = {
        {{230, 160}, {200, 150}, {30, 10}},
        {{5, 3}, {0, 0}, {5, 3}},
        {{-1880, 40}, {-1910, 20}, {30, 20}}, // a screen left of the primary one
        {{100, 100}, {100, 100}, {0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DragOffset(c.Cursor, c.Window), c.Offset);
        EXPECT_EQ(DraggedWindowPos(c.Cursor, c.Offset), c.Window);
        EXPECT_EQ(DraggedWindowPos(c.Cursor + QPoint(7, -9), c.Offset), c.Window + QPoint(7, -9));
    }
}

TEST(DragTest, ByStripOrCaptionWithAnyButtonAndNoJump) {
    TWindowFixture f;
    TfrmMainUSB& w = f.Start();
    w.show();
    for (QWidget* grip : {static_cast<QWidget*>(w.P_up), static_cast<QWidget*>(w.lCaption)}) {
        for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
            const std::string what = grip->objectName().toStdString() + " button " +
                                     std::to_string(static_cast<int>(button));
            w.move(200, 150);
            const QPoint grab = grip->mapToGlobal(QPoint(6, 4));
            const QPoint offset = grab - QPoint(200, 150);

            sendMouse(grip, QEvent::MouseButtonPress, grab, button);
            ASSERT_TRUE(w.isDrag()) << what;
            EXPECT_EQ(QPoint(w.dx(), w.dy()), offset) << what;

            sendMouse(grip, QEvent::MouseMove, grab, button);
            EXPECT_EQ(w.pos(), QPoint(200, 150)) << what << ": jumped at the first move";
            sendMouse(grip, QEvent::MouseMove, grab + QPoint(1, 1), button);
            EXPECT_EQ(w.pos(), QPoint(201, 151)) << what;
            sendMouse(grip, QEvent::MouseMove, grab + QPoint(-150, 90), button);
            EXPECT_EQ(w.pos(), QPoint(50, 240)) << what;
            // The grabbed point stays under the cursor.
            EXPECT_EQ(grip->mapToGlobal(QPoint(6, 4)), grab + QPoint(-150, 90)) << what;

            sendMouse(grip, QEvent::MouseButtonRelease, grab + QPoint(-150, 90), button);
            EXPECT_FALSE(w.isDrag()) << what;
            sendMouse(grip, QEvent::MouseMove, grab + QPoint(300, 300), button);
            EXPECT_EQ(w.pos(), QPoint(50, 240)) << what << ": moved after the release";
        }
    }
}

TEST(DragTest, ASecondPressDuringADragChangesNothing) {
    TWindowFixture f;
    TfrmMainUSB& w = f.Start();
    w.show();
    w.move(100, 100);
    sendMouse(w.P_up, QEvent::MouseButtonPress, QPoint(110, 105), Qt::LeftButton);
    sendMouse(w.lCaption, QEvent::MouseButtonPress, QPoint(180, 108), Qt::RightButton);
    EXPECT_EQ(QPoint(w.dx(), w.dy()), QPoint(10, 5));
    sendMouse(w.lCaption, QEvent::MouseMove, QPoint(120, 125), Qt::RightButton);
    EXPECT_EQ(w.pos(), QPoint(110, 120));
    sendMouse(w.P_up, QEvent::MouseButtonRelease, QPoint(120, 125), Qt::LeftButton);
    EXPECT_FALSE(w.isDrag());

    // The second press of a double click grabs as a press does.
    sendMouse(w.P_up, QEvent::MouseButtonDblClick, QPoint(115, 123), Qt::LeftButton);
    EXPECT_TRUE(w.isDrag());
    EXPECT_EQ(QPoint(w.dx(), w.dy()), QPoint(5, 3));
}

TEST(DragTest, ThroughTheToolkitsMouseDelivery) {
    TWindowFixture f;
    TfrmMainUSB& w = f.Start();
    w.show();
    w.move(200, 150);
    QTest::mousePress(w.lCaption, Qt::LeftButton, {}, QPoint(10, 3));
    EXPECT_TRUE(w.isDrag());
    EXPECT_EQ(QPoint(w.dx(), w.dy()), w.lCaption->mapTo(&w, QPoint(10, 3)));
    QTest::mouseRelease(w.lCaption, Qt::LeftButton, {}, QPoint(10, 3));
    EXPECT_FALSE(w.isDrag());
    EXPECT_EQ(w.pos(), QPoint(200, 150));
}

// ---------------------------------------------------------------- hash

// Runs `aAction`, which opens a modal box, and dismisses the box with OK;
// returns the box's text ("<none>" when no box came).
QString dismissModalBoxDuring(const std::function<void()>& aAction) {
    QString text = "<none>";
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll.stop();
        text = box->text();
        EXPECT_TRUE(box->isModal());
        ASSERT_NE(box->button(QMessageBox::Ok), nullptr);
        EXPECT_EQ(box->buttons().size(), 1);
        box->button(QMessageBox::Ok)->click();
    });
    poll.start();
    aAction();
    return text;
}

TEST(HashCopyTest, ClipboardHoldsTheHashAndTheBoxShowsIt) {
    TWindowFixture f;
    TfrmMainUSB& w = f.Start();
    w.show();
    const QString hash = w.Rig().WDHash();
    ASSERT_EQ(hash.size(), 32);
    const QString expected = "Hash код [" + hash + "] скопирован в буфер обмена.";

    const struct {
        const char* Name;
        std::function<void()> Action;
    } ways[] = {
        {"copy button", [&] { w.BitBtn1->click(); }},
        {"double click on the label",
         [&] {
             sendMouse(w.lHashCode, QEvent::MouseButtonDblClick,
                       w.lHashCode->mapToGlobal(QPoint(20, 5)), Qt::LeftButton);
         }},
    };
    for (const auto& way : ways) {
        QGuiApplication::clipboard()->setText("something else");
        EXPECT_EQ(dismissModalBoxDuring(way.Action), expected) << way.Name;
        EXPECT_EQ(QGuiApplication::clipboard()->text(), hash) << way.Name;
    }

    // A single click on the label copies nothing.
    QGuiApplication::clipboard()->setText("kept");
    sendMouse(w.lHashCode, QEvent::MouseButtonPress, w.lHashCode->mapToGlobal(QPoint(20, 5)),
              Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
}

TEST(HashCopyTest, TheMessageTakesTheHashAsItStands) {
    EXPECT_EQ(HashCopiedText("ab%1cd"), "Hash код [ab%1cd] скопирован в буфер обмена.");
    EXPECT_EQ(HashCopiedText(""), "Hash код [] скопирован в буфер обмена.");
}

} // namespace
