#include "app/EventLog.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

namespace {
constexpr int kMaxLines = 17;
}

QColor EventKindColor(int aKind) {
    switch (aKind) {
    case ekError:
        return QColor(0xFF, 0x00, 0x00);
    case ekListing:
        return QColor(0x00, 0x00, 0x00);
    case ekDevice:
        return QColor(0x00, 0x80, 0x00);
    default:
        return QColor(0x00, 0x00, 0xFF);
    }
}

int DisplayedLineCount(QTextEdit* aBox) {
    QTextDocument* doc = aBox->document();
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    int lines = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        layout->blockBoundingRect(b); // lays the block out if it is not yet
        const int n = b.layout() ? b.layout()->lineCount() : 0;
        lines += n > 0 ? n : 1;
    }
    return lines;
}

void AppendEventLogMessage(QTextEdit* aBox, const QString& aMsg, int aKind) {
    if (DisplayedLineCount(aBox) > kMaxLines)
        aBox->clear();
    QTextCursor cursor(aBox->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(EventKindColor(aKind));
    QString text = aMsg;
    text.remove(u'\r');
    cursor.insertText(QStringLiteral("\n") + text, format);
    aBox->setTextCursor(cursor);
    aBox->ensureCursorVisible();
}
