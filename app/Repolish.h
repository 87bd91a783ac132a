#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QStyle>
#include <QWidget>

namespace rq6ui {

// Applies the style sheet's rules again once a property they select on (a banner's role, say) has changed. Polishing
// alone gives the new colours; a frame takes the padding and border of its new rule only once told that its style
// changed, else it keeps its text against its border until a language switch sets the whole sheet again.
inline void repolish(QWidget *widget) {
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    QEvent changed(QEvent::StyleChange);
    QCoreApplication::sendEvent(widget, &changed);
}

} // namespace rq6ui
