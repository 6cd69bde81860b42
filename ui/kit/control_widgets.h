#pragma once

// Qt widgets for the control kinds that Qt has no exact match for: buttons,
// check boxes and radio buttons whose text wraps, the spin control that
// steps its buddy, and the graph control that a screen paints.

#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

#include "ui/kit/controls.h"

namespace qarn::kit {

class WrappingButton : public QPushButton {
    Q_OBJECT
  public:
    WrappingButton(Qt::Alignment alignment, QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Qt::Alignment m_alignment;
};

class WrappingCheckBox : public QCheckBox {
    Q_OBJECT
  public:
    explicit WrappingCheckBox(QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;
    // The whole row, text included, is the target of a tap.
    bool hitButton(const QPoint& pos) const override;
};

class WrappingRadioButton : public QRadioButton {
    Q_OBJECT
  public:
    explicit WrappingRadioButton(QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;
    // The whole row, text included, is the target of a tap.
    bool hitButton(const QPoint& pos) const override;
};

// Up and down arrows at the right edge of the buddy: they move a list box's
// selection by one line or an edit's number by one, within 0 to the largest value.
class SpinControl : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 14;

    SpinControl(QWidget* buddy, int largest, QWidget* parent);
    QWidget* Buddy() const { return m_buddy; }
    // Puts the arrows back on the buddy's right edge (after the buddy moved).
    void Attach();
    void Step(int delta);

  private:
    QPointer<QWidget> m_buddy;
    int m_largest;
};

class GraphControl : public QWidget {
    Q_OBJECT
  public:
    GraphControl(GraphPainter painter, QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    GraphPainter m_painter;
};

}  // namespace qarn::kit
