#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QWidget;

namespace rq6test {

// What a person would see wrong in one shown window on a screen of `screen` pixels, one line each, every line
// naming the widget ("objectName" or, for an unnamed one, its class, text and nearest named ancestor):
// - the window, or its minimum size, larger than the screen;
// - a visible label, check box, radio button, push button or tab whose shown text is wider or taller than the room
//   it is drawn in (a wrapped label a few pixels too short for its lines, where its alignment puts them, when that
//   takes the ink of its first or last line: a descender cut off); a label whose text its owner elided ("…") to fill its room, unless its tool tip holds the whole
//   text, and one so elided that less than its first word (or eight characters of a longer one) stays in sight;
// - a wrapped heading, name or caption that breaks a katakana word over two lines ("1 / 1 グ" / "ループ"), in Japanese
//   a kanji compound ("光学" / "中心") or a bracketed group ("（3/4" / "脚）"), and a wrapped text that breaks a path
//   ("/" / "userdata/update.tar.gz"), and a line of a record (a plain-text view) that breaks an address with room
//   for a line of its own ("no-such-" / "center.invalid:47869");
// - a field's placeholder wider than the field (less its clear button), in line edits and editable combo boxes;
// - a label placed by hand over its parent that lies on top of another such child (a caption under a tool bar), or
//   over a button anywhere in the window (a note over a view's own buttons);
// - a banner (role "banner…") drawn without the padding its style gives it;
// - a column title wider than its section (a tool tip does not make it whole), or a group box title wider than its
//   box;
// - a combo box item whose text is wider than the box's field (each item, as a user may choose any);
// - a table or tree that holds more rows than it has room for and shows fewer than three;
// - a table cell in sight whose text is elided (unless its tool tip holds it), or a column title cut by the edge of a
//   table scrolled sideways;
// - a visible widget that a layout placed outside its parent, or on top of a sibling of the same layout;
// - a scroll area whose page is wider than its viewport: pages scroll down, never sideways.
// Content of scroll areas may extend below the viewport: that is what scrolling is for.
// Layout requests still pending (a text that changed a moment ago) are carried out first, so that what is checked
// is the window as the user sees it once it has settled, whatever the machine's load.
// Every check that looks at the interface (the window walk, a dialog's stages, a tool's tabs) calls this one.
QStringList layoutFaults(QWidget *window, QSize screen);

// Tables and logs (item views and plain-text editors) of `window` that show fewer than `rows` whole rows of text in
// their viewport, one line each: a table or log of one line cannot be read.
// What layoutFaults says of the line breaks of a wrapped label (a katakana word or a path broken over two lines), as
// if the text had `width` pixels: for texts whose label takes its width from the screen (a message box).
QStringList wordBreakFaults(const QLabel *label, int width);

QStringList tooFewRows(QWidget *window, int rows = 3);

// The same with each tab of the window's visible tab widgets brought to the front in turn (the tab shown first is
// shown again afterwards), each fault led by where it was seen: "Where: " as the window was shown, "Where, tab
// \"Title\": " for each other tab (with no `where`, nothing and "tab \"Title\": "). Disabled and hidden tabs are
// left out. `settled`, where given, waits after each tab is brought to the front until the window has taken it in
// (a page that fetches what it shows).
QStringList layoutFaultsOnEveryTab(QWidget *window, QSize screen, const QString &where = QString(),
                                   const std::function<void(QWidget *)> &settled = {});

} // namespace rq6test
