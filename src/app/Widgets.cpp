#include "app/Widgets.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

void TRightCheckBox::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    const int w = style()->pixelMetric(QStyle::PM_IndicatorWidth, &opt, this);
    const int h = style()->pixelMetric(QStyle::PM_IndicatorHeight, &opt, this);

    // A flat box that reads clearly on the dark pages.
    const QRectF box(width() - w - 2.5, (height() - h) / 2.0 + 0.5, w - 1, h - 1);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = isEnabled() ? QColor(0x2f, 0x80, 0xd0) : QColor(0x4a, 0x55, 0x62);
    p.setPen(QPen(isChecked() ? accent : QColor(0x8a, 0x96, 0xa6), 1));
    p.setBrush(isChecked() ? accent : QColor(0x0e, 0x11, 0x16));
    p.drawRoundedRect(box, 2, 2);
    if (isChecked()) {
        p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF tick[] = {{box.left() + box.width() * 0.22, box.top() + box.height() * 0.52},
                                {box.left() + box.width() * 0.43, box.top() + box.height() * 0.74},
                                {box.left() + box.width() * 0.80, box.top() + box.height() * 0.28}};
        p.drawPolyline(tick, 3);
    }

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
