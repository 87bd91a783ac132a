#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

class QWidget;

namespace rq6test {

// What a person would see wrong in one shown window on a screen of `screen` pixels, one line each, every line
// naming the widget ("objectName" or, for an unnamed one, its class, text and nearest named ancestor):
// - the window, or its minimum size, larger than the screen;
// - a visible label, check box, radio button, push button or tab whose shown text is wider or taller than the room
//   it is drawn in (a text elided to fit is whole as long as it carries the full text as its tool tip);
// - a visible widget that a layout placed outside its parent, or on top of a sibling of the same layout.
// Content of scroll areas may extend past the viewport: that is what scrolling is for.
QStringList layoutFaults(QWidget *window, QSize screen);

} // namespace rq6test
