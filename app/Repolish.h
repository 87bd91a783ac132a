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

// The style sheet picks a widget's look by its "role" property. Set before the widget is first shown, the role needs
// no repolish; a role that changes on a shown widget goes through setStyleRoleAndPolish. Named apart from
// the dialogs' own setRole overloads, which a batch of sources compiled as one unit would otherwise mix.
inline void setStyleRole(QWidget *widget, const char *role) { widget->setProperty("role", QString::fromLatin1(role)); }

inline void setStyleRoleAndPolish(QWidget *widget, const char *role) {
    setStyleRole(widget, role);
    repolish(widget);
}

} // namespace rq6ui
