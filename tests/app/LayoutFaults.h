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
// - a column title wider than its section, or a group box title wider than its box (whole when the section carries
//   the full title as its tool tip);
// - a visible widget that a layout placed outside its parent, or on top of a sibling of the same layout;
// - a scroll area whose page is wider than its viewport: pages scroll down, never sideways.
// Content of scroll areas may extend below the viewport: that is what scrolling is for.
// Layout requests still pending (a text that changed a moment ago) are carried out first, so that what is checked
// is the window as the user sees it once it has settled, whatever the machine's load.
QStringList layoutFaults(QWidget *window, QSize screen);

// Tables and logs (item views and plain-text editors) of `window` that show fewer than `rows` whole rows of text in
// their viewport, one line each: a table or log of one line cannot be read.
QStringList tooFewRows(QWidget *window, int rows = 3);

} // namespace rq6test
