#include "app/Widgets.h"

#include <QStyleOptionButton>
#include <QStylePainter>

void TRightCheckBox::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    const int w = style()->pixelMetric(QStyle::PM_IndicatorWidth, &opt, this);
    const int h = style()->pixelMetric(QStyle::PM_IndicatorHeight, &opt, this);

    QStyleOptionButton box = opt;
    box.rect = QRect(width() - w - 2, (height() - h) / 2, w, h);
    p.drawPrimitive(QStyle::PE_IndicatorCheckBox, box);

    QStyleOptionButton label = opt;
    label.rect = QRect(0, 0, width() - w - 8, height());
    p.drawItemText(label.rect, Qt::AlignLeft | Qt::AlignVCenter, opt.palette, isEnabled(), text(),
                   QPalette::WindowText);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = label.rect.adjusted(0, 1, 0, -1);
        p.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

QSize TRightCheckBox::sizeHint() const {
    const QSize s = QCheckBox::sizeHint();
    return QSize(s.width() + 6, s.height());
}
