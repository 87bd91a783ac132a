/*
 * Tracks a left and a right drag independently, each with its own flag and last position. A press
 * starts a drag, every move emits the distance since the previous one and stores the new position,
 * and the release ends it. Since the offsets are increments, a receiver has to add them up.
 */
#include "app/widgets/DragPadWidget.h"

#include "app/i18n/LanguageManager.h"

#include <QMouseEvent>
#include <QPainter>

DragPadWidget::DragPadWidget(QWidget *parent)
    : QWidget(parent) {
    setFixedSize(140, 140);
    setCursor(Qt::OpenHandCursor);
    setAutoFillBackground(true);
    // The hint is painted, not a widget text, so the tree translation does not reach it.
    connect(&LanguageManager::instance(), &LanguageManager::languageChanged, this, [this] { update(); });
}

DragPadWidget::~DragPadWidget() = default;

void DragPadWidget::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        m_leftDragging = true;
        // The starting point, so that the first move reports only the distance from the press.
        m_lastLeft = event->localPos();
        setCursor(Qt::ClosedHandCursor);
    } else if (event->button() == Qt::RightButton) {
        m_rightDragging = true;
        m_lastRight = event->localPos();
        setCursor(Qt::SizeVerCursor);
    }
    QWidget::mousePressEvent(event);
}

void DragPadWidget::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        m_leftDragging = false;
        // The other button may still be down; its drag goes on and gets its cursor back.
        setCursor(m_rightDragging ? Qt::SizeVerCursor : Qt::OpenHandCursor);
    } else if (event->button() == Qt::RightButton) {
        m_rightDragging = false;
        setCursor(m_leftDragging ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
    }
    QWidget::mouseReleaseEvent(event);
}

void DragPadWidget::mouseMoveEvent(QMouseEvent *event) {
    const QPointF position = event->localPos();
    if (m_leftDragging) {
        // A move from (50, 50) to (53, 48) emits (3, -2), with y growing downwards as on the
        // screen.
        emit dragDelta(position - m_lastLeft);
        m_lastLeft = position;
    }
    if (m_rightDragging) {
        // Subtracted the other way round so that up is positive: going from y 80 to 70 emits 10.
        emit dragDeltaZ(m_lastRight.y() - position.y());
        m_lastRight = position;
    }
    QWidget::mouseMoveEvent(event);
}

void DragPadWidget::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(245, 245, 245));
    painter.setPen(QColor(120, 120, 120));
    // An outline one pixel wide extends a pixel beyond the rectangle's size, so it is shrunk to
    // keep the right and bottom edges visible.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.drawText(rect(), Qt::AlignCenter,
                     LanguageManager::translate(QStringLiteral("左键平移")) + QLatin1Char('\n') +
                         LanguageManager::translate(QStringLiteral("右键升降 Z")));
}
