/*
 * Draws one image under a scale and an offset that map image pixels to the widget: position =
 * pixel * m_scale + m_offset. Wheel, drag, resize and new frames change these two, while painting,
 * picking and selection read them. As long as m_autoFit holds, the image is refitted to the
 * widget; zooming or panning ends that, and resetView or clearImage brings it back. A left drag
 * selects or pans, depending on m_selectionEnabled.
 */
#include "live/ZoomableImageView.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {
constexpr double kMinScale = 0.05;
constexpr double kMaxScale = 20.0;
// Zooming in multiplies by this and zooming out divides by it, so one step each way returns to the
// same scale unless a limit cut one short.
constexpr double kZoomStep = 1.15;
} // namespace

ZoomableImageView::ZoomableImageView(QWidget *parent) : QLabel(parent) {
    setMouseTracking(true);
    setFocusPolicy(Qt::WheelFocus);
    setAlignment(Qt::AlignCenter);
}

double ZoomableImageView::fitScale() const {
    if (m_image.isNull() || m_image.width() <= 0 || m_image.height() <= 0) return 1.0;
    // The smaller ratio lets the whole image fit: 1000 x 500 in a 500 x 400 widget gives min(0.5,
    // 0.8) = 0.5. For huge images the kMinScale floor wins, and they stick out of the widget.
    return std::max(std::min(double(width()) / m_image.width(), double(height()) / m_image.height()), kMinScale);
}

QPointF ZoomableImageView::centeredOffset(double scale) const {
    // Half the spare room on each axis: 1000 x 500 at 0.5 in a 500 x 400 widget gives (0, 75). It
    // is negative where the image is larger than the widget.
    return {(width() - m_image.width() * scale) / 2, (height() - m_image.height() * scale) / 2};
}

QString ZoomableImageView::zoomText() const { return QStringLiteral("%1%").arg(qRound(m_scale * 100)); }

void ZoomableImageView::fit() {
    m_scale = fitScale();
    m_offset = centeredOffset(m_scale);
}

void ZoomableImageView::clampPan() {
    const auto clampAxis = [](double offset, double scaled, double widget) {
        // An axis that fits is centred whatever its offset; a longer one may not leave a gap at
        // either edge. With 800 scaled in 500, an offset of 40 becomes 0 and -350 becomes -300.
        return scaled <= widget ? (widget - scaled) / 2 : std::min(std::max(offset, widget - scaled), 0.0);
    };
    m_offset.setX(clampAxis(m_offset.x(), m_image.width() * m_scale, width()));
    m_offset.setY(clampAxis(m_offset.y(), m_image.height() * m_scale, height()));
}

QPoint ZoomableImageView::pixelAt(const QPointF &p) const {
    // Floor and not a plain cast, which would turn -0.4 into pixel 0 and count a point just
    // outside as inside. The result may lie outside the image, so callers check or clamp it.
    return {int(std::floor((p.x() - m_offset.x()) / m_scale)), int(std::floor((p.y() - m_offset.y()) / m_scale))};
}

void ZoomableImageView::updateCursor() {
    if (m_image.isNull())
        setCursor(Qt::ArrowCursor);
    else
        setCursor(m_selectionEnabled ? Qt::CrossCursor : Qt::OpenHandCursor);
}

void ZoomableImageView::setImage(const QImage &image) {
    const bool wasEmpty = m_image.isNull();
    m_image = image;
    if (!m_image.isNull()) {
        setText(QString());
        setCursor(Qt::OpenHandCursor);
        if (wasEmpty || m_autoFit) {
            fit();
            emit scaleChanged(m_scale);
        } else {
            // A new frame, even of another size, keeps the user's zoom.
            clampPan();
        }
    }
    update();
}

void ZoomableImageView::clearImage() {
    m_image = QImage();
    m_autoFit = true;
    m_scale = 1.0;
    m_offset = QPointF();
    m_markerVisible = false;
    unsetCursor();
    update();
}

void ZoomableImageView::setMarker(int u, int v) {
    m_markerPixel = QPoint(u, v);
    m_markerVisible = true;
    update();
}

void ZoomableImageView::clearMarker() {
    if (!m_markerVisible) return;
    m_markerVisible = false;
    update();
}

void ZoomableImageView::setSelectionEnabled(bool on) {
    m_selectionEnabled = on;
    if (!on) {
        // Dropping a drag in progress means that the release that follows reports no rectangle.
        m_selecting = false;
        m_panning = false;
        m_keptSelection = QRect();
        m_hint.clear();
    }
    updateCursor();
    update();
}

void ZoomableImageView::setPixelPickEnabled(bool on) { m_pickEnabled = on; }

void ZoomableImageView::setHint(const QString &text, bool warning) {
    m_hint = text;
    m_hintWarning = warning;
    update();
}

void ZoomableImageView::resetView() {
    if (m_image.isNull()) return;
    m_autoFit = true;
    fit();
    emit scaleChanged(m_scale);
    update();
}

void ZoomableImageView::zoomIn() { zoomAt(QPointF(width() / 2.0, height() / 2.0), kZoomStep); }

void ZoomableImageView::zoomOut() { zoomAt(QPointF(width() / 2.0, height() / 2.0), 1.0 / kZoomStep); }

void ZoomableImageView::zoomAt(const QPointF &p, double factor) {
    if (m_image.isNull()) return;
    // The limit applies to the result, so the last step may be shorter: 19.0 * 1.15 = 21.85
    // becomes 20.0.
    const double next = std::clamp(m_scale * factor, kMinScale, kMaxScale);
    if (std::abs(next - m_scale) < 1e-9) return; // at the limit
    // The image point under p stays under p.
    m_offset = p - (p - m_offset) / m_scale * next;
    // Stored only after the offset, which needs the old scale: with p at 100, offset 0 and a scale
    // going from 1 to 2, the offset becomes -100.
    m_scale = next;
    m_autoFit = false;
    // This may shift the point from under the cursor, since an image that fits the widget is
    // centred again.
    clampPan();
    emit scaleChanged(m_scale);
    update();
}

void ZoomableImageView::wheelEvent(QWheelEvent *event) {
    if (m_image.isNull()) {
        QLabel::wheelEvent(event);
        return;
    }
    const double dy = event->angleDelta().y();
    if (std::abs(dy) < 0.001) {
        event->ignore();
        return;
    }
    // Only the sign of the turn counts: one event is one step, however far the wheel moved.
    zoomAt(event->position(), dy > 0 ? kZoomStep : 1.0 / kZoomStep);
    event->accept();
}

void ZoomableImageView::mousePressEvent(QMouseEvent *event) {
    if (m_image.isNull() || event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    if (m_selectionEnabled) {
        m_selecting = true;
        // The corners stay in widget coordinates during the drag; finishSelection turns them into
        // pixels with the scale and offset of that moment.
        m_selectionStart = m_selectionEnd = event->pos();
        update();
    } else {
        m_panning = true;
        m_lastMouse = event->pos();
        setCursor(Qt::ClosedHandCursor);
    }
    event->accept();
}

void ZoomableImageView::mouseMoveEvent(QMouseEvent *event) {
    if (m_selecting) {
        m_selectionEnd = event->pos();
        update();
        event->accept();
    } else if (m_panning) {
        // Adds only the movement since the last event. What clampPan cuts off at an edge is not
        // remembered, so the image follows at once when the drag turns back.
        m_offset += event->pos() - m_lastMouse;
        m_lastMouse = event->pos();
        m_autoFit = false;
        clampPan();
        update();
        event->accept();
    } else {
        QLabel::mouseMoveEvent(event);
    }
}

void ZoomableImageView::mouseReleaseEvent(QMouseEvent *event) {
    if (m_selecting && event->button() == Qt::LeftButton) {
        finishSelection();
        event->accept();
    } else if (m_panning && event->button() == Qt::LeftButton) {
        m_panning = false;
        // The image may have been cleared during the drag.
        setCursor(m_image.isNull() ? Qt::ArrowCursor : Qt::OpenHandCursor);
        event->accept();
    } else {
        QLabel::mouseReleaseEvent(event);
    }
}

void ZoomableImageView::finishSelection() {
    m_selecting = false;
    // A drag that ends outside the image is cut to its border: in a 640-wide image, column 700
    // becomes 639.
    const auto clampPixel = [this](QPoint p) {
        return QPoint(std::clamp(p.x(), 0, m_image.width() - 1), std::clamp(p.y(), 0, m_image.height() - 1));
    };
    const QPoint a = clampPixel(pixelAt(m_selectionStart));
    const QPoint b = clampPixel(pixelAt(m_selectionEnd));
    // Sorted, so that a drag in any direction gives the same rectangle.
    const int left = std::min(a.x(), b.x()), right = std::max(a.x(), b.x());
    const int top = std::min(a.y(), b.y()), bottom = std::max(a.y(), b.y());
    update();
    // Clicks and tiny drags are not selections.
    if (right - left < 3 || bottom - top < 3) return;
    // QRect counts both corners, so columns 10 to 13 are four wide, the narrowest kept. A smaller
    // drag has returned above and leaves the earlier rectangle in place.
    m_keptSelection = QRect(QPoint(left, top), QPoint(right, bottom));
    emit regionSelected(left, top, right, bottom, m_image.width(), m_image.height());
}

void ZoomableImageView::mouseDoubleClickEvent(QMouseEvent *event) {
    if (m_image.isNull()) {
        QLabel::mouseDoubleClickEvent(event);
        return;
    }
    // The base class is not called here, as by default it passes a double click on to
    // mousePressEvent, which would start a drag.
    resetView();
    event->accept();
}

void ZoomableImageView::contextMenuEvent(QContextMenuEvent *event) {
    if (!m_pickEnabled || m_image.isNull()) {
        QLabel::contextMenuEvent(event);
        return;
    }
    const QPoint pixel = pixelAt(event->pos());
    if (pixel.x() >= 0 && pixel.x() < m_image.width() && pixel.y() >= 0 && pixel.y() < m_image.height()) {
        emit pixelPicked(pixel.x(), pixel.y(), m_image.width(), m_image.height(), event->globalPos());
        event->accept();
    } else {
        event->ignore(); // outside the image: no pick and no menu
    }
}

void ZoomableImageView::resizeEvent(QResizeEvent *event) {
    QLabel::resizeEvent(event);
    if (m_image.isNull()) return;
    if (m_autoFit) {
        fit();
        emit scaleChanged(m_scale);
    } else {
        // The user's zoom survives the resize; only the offset is adapted to the new size.
        clampPan();
    }
    update();
}

void ZoomableImageView::paintHint(QPainter &painter) {
    if (!m_selectionEnabled || m_hint.isEmpty()) return;
    const QRect band = rect().adjusted(6, 6, -6, 0);
    // The 16 is the 8 pixel margin on both sides of the text drawn below; change them together.
    const QString text = painter.fontMetrics().elidedText(m_hint, Qt::ElideRight, band.width() - 16);
    const QRect box(band.left(), band.top(), band.width(), painter.fontMetrics().height() + 10);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(15, 23, 42, 210));
    painter.drawRoundedRect(box, 4, 4);
    painter.setPen(m_hintWarning ? QColor(251, 191, 36) : QColor(215, 222, 232));
    painter.drawText(box.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
}

void ZoomableImageView::paintEvent(QPaintEvent *event) {
    if (m_image.isNull()) {
        QLabel::paintEvent(event);
        // Opened only after the base class has finished painting, because a widget takes one
        // active painter at a time.
        QPainter painter(this);
        paintHint(painter);
        return;
    }
    if (m_autoFit) fit();
    QPainter painter(this);
    painter.fillRect(rect(), QColor(32, 36, 44));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Translating before scaling keeps the offset in widget pixels, as pixelAt assumes.
    painter.translate(m_offset);
    painter.scale(m_scale, m_scale);
    painter.drawImage(QPointF(0, 0), m_image);
    // Back to widget coordinates, so that text, marker and line widths keep their size at every
    // zoom.
    painter.resetTransform();

    painter.setPen(QColor(215, 222, 232));
    painter.drawText(rect().adjusted(0, 0, -6, -4), Qt::AlignRight | Qt::AlignBottom, zoomText());

    if (m_markerVisible) {
        // The half pixel aims at the pixel's middle: pixel 10 at scale 4 and offset 0 lands on 42,
        // not 40.
        const QPointF c((m_markerPixel.x() + 0.5) * m_scale + m_offset.x(),
                        (m_markerPixel.y() + 0.5) * m_scale + m_offset.y());
        if (QRectF(rect()).contains(c)) {
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setBrush(Qt::NoBrush);
            // The wide white pass goes first and the narrow coloured one over it, leaving a white
            // edge that sets the marker off from the picture.
            const std::pair<QColor, double> passes[] = {{QColor(255, 255, 255), 3.5}, {QColor(255, 0, 200), 1.6}};
            for (const auto &pass : passes) {
                painter.setPen(QPen(pass.first, pass.second));
                painter.drawEllipse(c, 9.0, 9.0);
                painter.drawLine(QPointF(c.x() - 15, c.y()), QPointF(c.x() - 8, c.y()));
                painter.drawLine(QPointF(c.x() + 8, c.y()), QPointF(c.x() + 15, c.y()));
                painter.drawLine(QPointF(c.x(), c.y() - 15), QPointF(c.x(), c.y() - 8));
                painter.drawLine(QPointF(c.x(), c.y() + 8), QPointF(c.x(), c.y() + 15));
            }
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(255, 0, 200));
            painter.drawEllipse(c, 2.2, 2.2);
        }
    }

    // A running drag hides the kept rectangle until the button is released.
    if (m_selecting) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(QColor(59, 130, 246), 1.6));
        painter.setBrush(QColor(59, 130, 246, 40));
        // Dragging up or left gives a negative size, which normalized() turns round.
        painter.drawRect(QRect(m_selectionStart, m_selectionEnd).normalized());
    } else if (m_selectionEnabled && !m_keptSelection.isNull()) {
        // Pixels are inclusive: the frame runs round the outside of the last one.
        const QRectF kept(m_keptSelection.left() * m_scale + m_offset.x(), m_keptSelection.top() * m_scale + m_offset.y(),
                          (m_keptSelection.width()) * m_scale, (m_keptSelection.height()) * m_scale);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(QColor(59, 130, 246), 1.6, Qt::DashLine));
        painter.setBrush(QColor(59, 130, 246, 24));
        painter.drawRect(kept);
    }
    // Drawn last, so that neither image nor rectangle covers the hint.
    paintHint(painter);
}
