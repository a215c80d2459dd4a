#pragma once
// Small widgets the window's layout needs beyond the stock ones.
#include <QCheckBox>

// A check box with its caption on the left and the box on the right; the
// whole control is clickable.
class TRightCheckBox final : public QCheckBox {
  public:
    using QCheckBox::QCheckBox;

  protected:
    void paintEvent(QPaintEvent* aEvent) override;
    bool hitButton(const QPoint& aPos) const override { return rect().contains(aPos); }
    QSize sizeHint() const override;
};
