#pragma once

#include <QPointF>
#include <QWidget>

// A square pad that turns mouse drags into offsets: a left drag moves in the plane (dragDelta, pixels since the last
// move), a right drag raises or lowers (dragDeltaZ, positive upwards). The receiver scales the pixels by its steps.
class DragPadWidget : public QWidget {
    Q_OBJECT

public:
    explicit DragPadWidget(QWidget *parent = nullptr);
    ~DragPadWidget() override;

signals:
    void dragDelta(QPointF delta);
    void dragDeltaZ(double up);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_leftDragging = false;
    bool m_rightDragging = false;
    QPointF m_lastLeft;
    QPointF m_lastRight;
};
