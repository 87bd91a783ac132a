#include "app/widgets/ElidingLabel.h"

#include <QEvent>
#include <QResizeEvent>
#include <QShowEvent>

#include <algorithm>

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
    return QSize(fontMetrics().horizontalAdvance(m_fullText) + margins.left() + margins.right() + 2 * margin(),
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
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) elide(isVisible());
}

void ElidingLabel::elide(bool visible) {
    const int room = contentsRect().width() - 2 * margin();
    const QString shown =
        visible ? fontMetrics().elidedText(m_fullText, Qt::ElideRight, std::max(0, room)) : m_fullText;
    if (shown != text()) QLabel::setText(shown);
    setToolTip(shown == m_fullText ? QString() : m_fullText);
}

} // namespace rq6ui
