#include "app/widgets/ElidingLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QResizeEvent>
#include <QShowEvent>

#include <algorithm>
#include <cmath>

namespace rq6ui {

ElidingLabel::ElidingLabel(const QString &text, QWidget *parent) : QLabel(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(text);
}

void ElidingLabel::setFullText(const QString &text) {
    m_fullText = text;
    updateGeometry();
    elide(isVisible());
}

QSize ElidingLabel::minimumSizeHint() const {
    return QSize(0, QLabel::minimumSizeHint().height());
}

QSize ElidingLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    // Eliding measures in fractions of a pixel; a width rounded down would cut the last letters of a text that fits.
    const int whole = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_fullText)));
    return QSize(whole + margins.left() + margins.right() + 2 * margin(),
                 QLabel::sizeHint().height());
}

void ElidingLabel::resizeEvent(QResizeEvent *event) {
    QLabel::resizeEvent(event);
    elide(isVisible());
}

void ElidingLabel::showEvent(QShowEvent *event) {
    QLabel::showEvent(event);
    elide(true);
}

void ElidingLabel::changeEvent(QEvent *event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // The whole text's width changes with the font a style sheet brings once the label is polished.
        updateGeometry();
        elide(isVisible());
    }
}

void ElidingLabel::elide(bool visible) {
    const int room = contentsRect().width() - 2 * margin();
    const QString shown =
        visible ? fontMetrics().elidedText(m_fullText, Qt::ElideRight, std::max(0, room)) : m_fullText;
    if (shown != text()) QLabel::setText(shown);
    setToolTip(shown == m_fullText ? QString() : m_fullText);
}

} // namespace rq6ui
