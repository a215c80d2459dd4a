#pragma once
// The event-log panel: colours of the message kinds and the line count as
// the box displays it.
#include "core/EventKind.h"
#include <QColor>
#include <QString>

class QTextEdit;

// Red errors, black listings, blue information, green device success;
// any other kind is blue.
QColor EventKindColor(int aKind);

// Lines of the box as it shows them: a wrapped paragraph counts once per
// displayed line.
int DisplayedLineCount(QTextEdit* aBox);

// Appends one message the way the panel does: a line break, then the text in
// the colour of its kind, at the end whatever the user has selected, and
// scrolled into view. Starts afresh when the box holds more than 17 lines.
void AppendEventLogMessage(QTextEdit* aBox, const QString& aMsg, int aKind);
