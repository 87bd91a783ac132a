/*
 * Draws a check box as a track with a sliding knob. A state change, by code or by click, starts an
 * animation that writes knobPos, and each write schedules a repaint. The track's colour follows
 * isChecked() at once, while the knob follows m_knobPos.
 */
#include "app/widgets/Rq6ToggleSwitch.h"

#include <QPainter>
#include <QPropertyAnimation>

#include <algorithm>

namespace rq6ui {

namespace {
constexpr int kAnimationMs = 120;
constexpr double kTrackWidth = 37.0;
constexpr double kTrackHeight = 20.0;
constexpr double kKnobDiameter = 17.0;
constexpr double kKnobTravel = 17.0;
constexpr int kTextLeft = 46;
} // namespace

Rq6ToggleSwitch::Rq6ToggleSwitch(QWidget *parent)
    : QCheckBox(parent)
    , m_knobPos(isChecked() ? 1.0 : 0.0)
    , m_animation(new QPropertyAnimation(this, "knobPos", this)) {
    m_animation->setDuration(kAnimationMs);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    setCursor(Qt::PointingHandCursor);
}

Rq6ToggleSwitch::~Rq6ToggleSwitch() = default;

void Rq6ToggleSwitch::setKnobPos(double position) {
    m_knobPos = position;
    update();
}

QSize Rq6ToggleSwitch::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    // 50 is the text's left edge at 46 plus 4 spare pixels; without text, 42 holds the track,
    // which ends at 37.5.
    const int width = text().isEmpty() ? 42 : metrics.horizontalAdvance(text()) + 50;
    return QSize(width, std::max(metrics.height() + 2, 23));
}

void Rq6ToggleSwitch::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.45);
    // Centres the 20-pixel track and its outline: a height of 23 gives top 1.
    const int top = (height() - 21) / 2;

    const QRectF track(0.5, top + 0.5, kTrackWidth, kTrackHeight);
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(QStringLiteral("#3B82F6")));
    } else {
        painter.setPen(QPen(QColor(QStringLiteral("#475569")), 1));
        painter.setBrush(QColor(QStringLiteral("#1B2536")));
    }
    painter.drawRoundedRect(track, 10, 10);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 60));
    // The shadow goes first, 0.6 right of and 1.2 below the knob that covers it. The knob spans 2
    // to 19 when off and 19 to 36 when on, inside the track.
    painter.drawEllipse(QRectF(m_knobPos * kKnobTravel + 2.6, top + 3.2, kKnobDiameter, kKnobDiameter));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(m_knobPos * kKnobTravel + 2, top + 2, kKnobDiameter, kKnobDiameter));

    if (!text().isEmpty()) {
        painter.setPen(QColor(isEnabled() ? QStringLiteral("#E2E8F0") : QStringLiteral("#64748B")));
        painter.drawText(QRect(kTextLeft, 0, width() - kTextLeft, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
}

bool Rq6ToggleSwitch::hitButton(const QPoint &position) const {
    return rect().contains(position);
}

void Rq6ToggleSwitch::checkStateSet() {
    QCheckBox::checkStateSet();
    animateKnobTo(isChecked());
}

// setChecked() arrives through checkStateSet(), but QAbstractButton holds that call back during a
// click, so without this override a clicked switch would change colour and leave its knob behind.
void Rq6ToggleSwitch::nextCheckState() {
    QCheckBox::nextCheckState();
    animateKnobTo(isChecked());
}

void Rq6ToggleSwitch::animateKnobTo(bool checked) {
    // The duration stays 120 ms even when the knob starts midway.
    m_animation->stop();
    m_animation->setStartValue(m_knobPos);
    m_animation->setEndValue(checked ? 1.0 : 0.0);
    m_animation->start();
}

} // namespace rq6ui
