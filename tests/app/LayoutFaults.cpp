#include "LayoutFaults.h"

#include "app/i18n/LanguageManager.h"

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QPointer>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QStyleOptionHeader>
#include <QStyleOptionTab>
#include <QStyleOptionViewItem>
#include <QAbstractItemDelegate>
#include <QTabBar>
#include <QTableView>
#include <QTextEdit>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextBlock>
#include <QTextLayout>
#include <QTreeView>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace rq6test {

namespace {

// Rounding of text advances and of style rectangles.
constexpr int kSlack = 1;

// The text as drawn: "&&" is one ampersand, a single "&" marks the mnemonic and is not drawn.
QString drawnText(const QString &text) {
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size()) ++i;
        out += text.at(i);
    }
    return out;
}

// The room a text takes: its advance across, and down the ink of its lines (the font's full line height holds room
// for accents and descenders that a text may not have, which a tight button leaves out without cutting anything).
QSize textSize(const QFontMetrics &metrics, const QString &text) {
    const QStringList lines = text.split(QLatin1Char('\n'));
    int width = 0;
    for (const QString &line : lines) width = std::max(width, metrics.horizontalAdvance(line));
    const int ink = metrics.tightBoundingRect(lines.last()).height();
    return QSize(width, (lines.size() - 1) * metrics.lineSpacing() + std::min(ink, metrics.height()));
}

// What the font's line height adds above and below the ink of `text`.
int lineSlack(const QFontMetrics &metrics, const QString &text) {
    return std::max(0, metrics.height() - metrics.tightBoundingRect(text).height());
}

// Whether a wrapped label too short for its lines loses ink: the lines stand where the label's alignment puts them
// (centred, the shortfall goes half over the top and half under the bottom), and only the empty part of the line
// height above the first line's glyphs and under the last line's descenders may go. Heights are whole pixels: no
// rounding to forgive, and a descender cut by two pixels is already gone.
bool inkCut(const QLabel *label, int full) {
    const int shortfall = full - label->height();
    if (shortfall <= 0) return false;
    const QFontMetrics metrics = label->fontMetrics();
    const QRect ink = metrics.tightBoundingRect(label->text());
    const int roomAbove = std::max(0, metrics.ascent() + ink.top());
    const int roomBelow = std::max(0, metrics.descent() - 1 - ink.bottom());
    const Qt::Alignment vertical = label->alignment() & Qt::AlignVertical_Mask;
    const int overTop = vertical == Qt::AlignTop ? 0 : vertical == Qt::AlignBottom ? shortfall : shortfall / 2;
    const int underBottom = shortfall - overTop;
    return overTop > roomAbove || underBottom > roomBelow;
}

QString shortText(QString text) {
    text.replace(QLatin1Char('\n'), QStringLiteral("⏎"));
    return text.size() > 40 ? text.left(39) + QStringLiteral("…") : text;
}

QString shownTextOf(const QWidget *w) {
    if (auto *label = qobject_cast<const QLabel *>(w)) return label->text();
    if (auto *button = qobject_cast<const QAbstractButton *>(w)) return drawnText(button->text());
    return QString();
}

QString named(const QWidget *w) {
    if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_"))) return w->objectName();
    QString name = QString::fromLatin1(w->metaObject()->className());
    const QString text = shownTextOf(w);
    if (!text.isEmpty()) name += QStringLiteral(" \"%1\"").arg(shortText(text));
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_"))) {
            name += QStringLiteral(" in ") + p->objectName();
            break;
        }
    }
    return name;
}

QString sizeText(QSize size) {
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

const QChar kEllipsis(0x2026);
// The characters an elided text keeps in sight at least, when its first word is longer.
constexpr int kReadableElidedChars = 8;

// Whether `whole` holds the text that `elided` shortens: every fragment around its ellipses, in order, with more
// between them than the ellipses leave.
bool holdsElided(const QString &whole, const QString &elided) {
    const QString plain = Qt::mightBeRichText(whole) ? QTextDocumentFragment::fromHtml(whole).toPlainText() : whole;
    int from = 0;
    for (const QString &fragment : elided.split(kEllipsis)) {
        const int at = plain.indexOf(fragment.trimmed(), from);
        if (at < 0) return false;
        from = at + fragment.trimmed().size();
    }
    return plain.size() > elided.size();
}

bool cut(QSize need, QSize room) {
    return need.width() > room.width() + kSlack || need.height() > room.height() + kSlack;
}

QString cutText(const QWidget *w, const QString &text, QSize need, QSize room) {
    return QStringLiteral("%1: text \"%2\" needs %3, has %4")
        .arg(named(w), shortText(text), sizeText(need), sizeText(room));
}

// A wrapped label breaks its lines as the style draws it: at spaces, and in Japanese and Chinese between any two
// characters that may end and start a line. A break between two katakana splits a loanword over two lines ("1 / 1 グ" /
// "ループ"). Japanese sentences break anywhere, loanwords too, as Japanese print does: the rule holds for headings,
// names and captions, texts with no sentence or list mark. (A Latin word broken over two lines is one wider than its
// line: a label too narrow for its longest word, found as a cut text.)
bool katakana(QChar c) {
    const ushort u = c.unicode();
    return (u >= 0x30A1 && u <= 0x30FA) || u == 0x30FC || (u >= 0x31F0 && u <= 0x31FF);
}

bool kanji(QChar c) {
    const ushort u = c.unicode();
    return (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF) || u == 0x3005;
}

// Inside a bracketed group of a caption ("（3/4 脚）"): the group is one qualifier of the term before it, and a break in
// it leaves half a group on each line.
bool insideBrackets(const QString &paragraph, int at) {
    int depth = 0;
    for (int i = 0; i < at; ++i) {
        const QChar c = paragraph.at(i);
        if (c == QChar(0xFF08) || c == QLatin1Char('(')) ++depth;
        else if ((c == QChar(0xFF09) || c == QLatin1Char(')')) && depth > 0) --depth;
    }
    return depth > 0;
}

// A Japanese caption is a run of terms: it may break where its words part, after a blank or a closing mark
// ("）", "、", "・", "〜") or before an opening bracket, never inside a kanji compound ("光学" / "中心") or a bracketed
// group. Japanese is told by the interface language, as a caption of kanji alone reads the same in Chinese.
bool breaksJapaneseTerm(const QString &paragraph, int at) {
    if (LanguageManager::instance().currentLanguage() != QLatin1String("ja-JP")) return false;
    if (insideBrackets(paragraph, at)) return true;
    return kanji(paragraph.at(at - 1)) && kanji(paragraph.at(at));
}

bool japaneseSentence(const QString &text) {
    return text.contains(QChar(0x3002)) || text.contains(QChar(0x3001));
}

// A path ("/userdata/update.tar.gz", "~/logs/rq6.log") is one name: a break inside it, in any language, leaves a
// line ending in "/" or starting in the middle of a folder's name. Breaks are allowed after a slash, and no break comes between a
// blank and the slash that follows it, so a path after a blank breaks right after its first slash.
bool insidePath(const QString &paragraph, int at) {
    const auto pathChar = [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7F; };
    if (!pathChar(paragraph.at(at - 1)) || !pathChar(paragraph.at(at))) return false;
    int from = at, to = at;
    while (from > 0 && pathChar(paragraph.at(from - 1))) --from;
    while (to < paragraph.size() && pathChar(paragraph.at(to))) ++to;
    // A path starts at a root or a home or this folder; "X/Y" is a pair of words.
    static const QRegularExpression path(QStringLiteral("^[\\[(\"']?(/|~/|\\.\\.?/)\\w"));
    return paragraph.mid(from, to - from).contains(path);
}

void checkWordBreaks(const QLabel *label, QStringList *faults,
                     int width = -1) { // the label's own when not given
    const QString text = label->text();
    if (width < 0) width = label->contentsRect().width() - 2 * label->margin();
    if (width <= 0) return;
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, label->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QList<int> starts;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            starts << line.textStart();
        }
        layout.endLayout();
        for (int i = 1; i < starts.size(); ++i) {
            const int at = starts.at(i);
            if (at <= 0 || at >= paragraph.size()) continue;
            if (insidePath(paragraph, at)) {
                *faults << QStringLiteral("%1: text \"%2\" breaks a path (\"%3\" / \"%4\") at %5 pixels")
                               .arg(named(label), shortText(text), paragraph.left(at).section(QLatin1Char(' '), -1),
                                    paragraph.mid(at).section(QLatin1Char(' '), 0, 0))
                               .arg(width);
                return;
            }
            if (japaneseSentence(text)) continue;
            const bool katakanaWord = katakana(paragraph.at(at - 1)) && katakana(paragraph.at(at));
            if (!katakanaWord && !breaksJapaneseTerm(paragraph, at)) continue;
            *faults << QStringLiteral("%1: text \"%2\" breaks inside a word (\"%3\" / \"%4\") at %5 pixels")
                           .arg(named(label), shortText(text), paragraph.left(at).section(QLatin1Char(' '), -1),
                                paragraph.mid(at).section(QLatin1Char(' '), 0, 0))
                           .arg(width);
            return;
        }
    }
}

// An address in a record (a host with its port, or a host name alone) is one name, as in a label: a line break inside
// one that has room on a line of its own leaves half an address on each line ("no-such-" / "center.invalid:47869").
// The record's marks that steer its breaks (word joiners, zero-width spaces) are no part of the address.
void checkRecordAddresses(const QPlainTextEdit *view, QStringList *faults) {
    const int width = view->viewport()->width() - 2 * int(std::ceil(view->document()->documentMargin()));
    if (width <= 0) return;
    static const QRegularExpression address(
        QStringLiteral(R"((?<![A-Za-z0-9_.-])(?:ipv[46]:)?((?:\[[^\[\]]+\]|[A-Za-z0-9_.-]+)(:\d+)?))"));
    static const QRegularExpression hostShape(QStringLiteral("[A-Za-z.\\[]"));
    // Without a port, a host name: dotted labels with a letter opening the last ("name=no-such-center.invalid").
    static const QRegularExpression bareHost(QStringLiteral(R"(^[A-Za-z0-9_-]+(?:\.[A-Za-z0-9_-]+)*\.[A-Za-z][\w-]*$)"));
    const auto mark = [](QChar c) { return c.unicode() == 0x2060 || c.unicode() == 0x200B; };
    for (QTextBlock block = view->document()->firstBlock(); block.isValid(); block = block.next()) {
        const QString marked = block.text();
        QString plain;
        QList<int> plainAt; // for each character of `marked`, its place in `plain`
        for (const QChar c : marked) {
            plainAt << plain.size();
            if (!mark(c)) plain += c;
        }
        QTextLayout layout(marked, view->font());
        layout.setTextOption(view->document()->defaultTextOption());
        layout.beginLayout();
        QList<int> starts; // line starts after the first, in `plain`
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            if (line.textStart() > 0) starts << plainAt.value(line.textStart(), plain.size());
        }
        layout.endLayout();
        for (auto matches = address.globalMatch(plain); matches.hasNext();) {
            const QRegularExpressionMatch match = matches.next();
            QString name = match.captured(1);
            if (match.capturedLength(2) > 0) {
                if (!name.left(name.lastIndexOf(QLatin1Char(':'))).contains(hostShape)) continue;
            } else {
                while (name.endsWith(QLatin1Char('.'))) name.chop(1);
                if (!bareHost.match(name).hasMatch()) continue;
            }
            const int end = match.capturedStart(1) + name.size();
            if (view->fontMetrics().horizontalAdvance(name) > width) continue;
            for (const int at : starts) {
                if (at <= match.capturedStart(1) || at >= end) continue;
                const int from = match.capturedStart(1);
                *faults << QStringLiteral("%1: record line \"%2\" breaks an address (\"%3\" / \"%4\") at %5 pixels")
                               .arg(named(view), shortText(plain), plain.mid(from, at - from), plain.mid(at, end - at))
                               .arg(width);
                break;
            }
        }
    }
}

void checkLabel(const QLabel *label, QStringList *faults) {
    const QString text = label->text();
    if (text.isEmpty() || (label->pixmap() && !label->pixmap()->isNull()) || label->movie()) return;
    const QRect contents = label->contentsRect();
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (label->wordWrap() || rich) {
        // Wrapped and rich texts: what the label itself needs for its text (the longest word, all lines).
        const int full = label->wordWrap() ? label->heightForWidth(label->width()) : label->minimumSizeHint().height();
        const QSize need(label->minimumSizeHint().width(), full - lineSlack(label->fontMetrics(), label->text()));
        if (cut(need, label->size())) *faults << cutText(label, text, need, label->size());
        else if (label->wordWrap() && inkCut(label, full))
            *faults << cutText(label, text, QSize(label->width(), full), label->size());
        else if (label->wordWrap() && !rich) checkWordBreaks(label, faults);
        return;
    }
    int margin = label->margin();
    int indent = label->indent();
    if (indent < 0) indent = label->frameWidth() > 0 ? label->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 : 0;
    QRect room = contents.adjusted(margin, margin, -margin, -margin);
    if (label->alignment() & (Qt::AlignLeft | Qt::AlignRight)) room.setWidth(room.width() - indent);
    if (label->alignment() & (Qt::AlignTop | Qt::AlignBottom)) room.setHeight(room.height() - indent);
    const QSize need = textSize(label->fontMetrics(), text);
    if (cut(need, room.size())) {
        *faults << cutText(label, text, need, room.size());
        return;
    }
    // Elided by its owner to the room it has: whole only when the tool tip holds the text it stands for.
    const int oneMore = 2 * label->fontMetrics().averageCharWidth();
    if (!text.contains(kEllipsis) || need.width() + oneMore < room.width()) return;
    if (!holdsElided(label->toolTip(), text)) {
        *faults << QStringLiteral("%1: text \"%2\" is elided and its tool tip \"%3\" does not hold the whole text")
                       .arg(named(label), shortText(text), shortText(label->toolTip()));
        return;
    }
    // Whole under the pointer, but a name cut to its first letters ("gro…") cannot be told from its neighbours:
    // what stays in sight is the first word, or a few characters of a longer one.
    const QString shown = text.left(text.indexOf(kEllipsis)).trimmed();
    const QString plain = Qt::mightBeRichText(label->toolTip())
                              ? QTextDocumentFragment::fromHtml(label->toolTip()).toPlainText()
                              : label->toolTip();
    const QString firstWord = plain.trimmed().section(QLatin1Char(' '), 0, 0);
    if (shown.size() < std::min<int>(firstWord.size(), kReadableElidedChars))
        *faults << QStringLiteral("%1: text \"%2\" is elided to less than its first word \"%3\"")
                       .arg(named(label), shortText(text), shortText(firstWord));
}

// A field's hint in grey, wider than the field: "…空欄のま…" tells the user nothing. The hint is checked whatever the
// field holds, as it shows again once the field is emptied. The room is the field's text area less what its side
// buttons (clear, reveal) take.
void checkPlaceholder(const QLineEdit *edit, QStringList *faults) {
    const QString hint = edit->placeholderText();
    if (hint.isEmpty()) return;
    // Where the field draws its text, as its paint event asks the style (a style sheet's padding included).
    QStyleOptionFrame panel;
    panel.initFrom(edit);
    panel.rect = edit->rect();
    panel.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &panel, edit) : 0;
    panel.midLineWidth = 0;
    panel.state |= QStyle::State_Sunken;
    QRect room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &panel, edit);
    room = room.marginsRemoved(edit->textMargins());
    constexpr int kLineEditMargin = 2; // what QLineEdit keeps free on each side of its text
    room.adjust(kLineEditMargin, 0, -kLineEditMargin, 0);
    for (QObject *child : edit->children()) {
        auto *side = qobject_cast<QWidget *>(child);
        if (!side || !side->isVisibleTo(edit) || !qobject_cast<QAbstractButton *>(side)) continue;
        if (side->geometry().center().x() > edit->width() / 2) room.setRight(std::min(room.right(), side->x() - 1));
        else room.setLeft(std::max(room.left(), side->geometry().right() + 1));
    }
    const int need = edit->fontMetrics().horizontalAdvance(hint);
    if (need > room.width() + kSlack) {
        const QWidget *owner = qobject_cast<const QComboBox *>(edit->parentWidget()) ? edit->parentWidget() : edit;
        *faults << QStringLiteral("%1: placeholder \"%2\" needs %3, has %4")
                       .arg(named(owner), shortText(hint))
                       .arg(need)
                       .arg(room.width());
    }
}

QStyleOptionButton buttonOption(const QAbstractButton *button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    if (auto *push = qobject_cast<const QPushButton *>(button)) {
        if (push->isFlat()) option.features |= QStyleOptionButton::Flat;
        if (push->menu()) option.features |= QStyleOptionButton::HasMenu;
        if (push->autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
        if (push->isDefault()) option.features |= QStyleOptionButton::DefaultButton;
    }
    return option;
}

void checkButton(const QAbstractButton *button, QStyle::SubElement contents, QStringList *faults) {
    const QString text = drawnText(button->text());
    if (text.isEmpty()) return;
    const QStyleOptionButton option = buttonOption(button);
    QRect room = button->style()->subElementRect(contents, &option, button);
    if (!button->icon().isNull()) room.setWidth(room.width() - button->iconSize().width() - 4);
    const QSize need = textSize(button->fontMetrics(), text);
    if (cut(need, room.size())) *faults << cutText(button, text, need, room.size());
}

void checkTabs(const QTabBar *bar, QStringList *faults) {
    const bool vertical = bar->shape() == QTabBar::RoundedWest || bar->shape() == QTabBar::RoundedEast ||
                          bar->shape() == QTabBar::TriangularWest || bar->shape() == QTabBar::TriangularEast;
    for (int i = 0; i < bar->count(); ++i) {
        if (!bar->isTabVisible(i)) continue;
        const QString text = drawnText(bar->tabText(i));
        const QRect tab = bar->tabRect(i);
        if (!bar->rect().contains(tab)) {
            *faults << QStringLiteral("%1: tab \"%2\" lies outside its tab bar (%3 of %4 wide)")
                           .arg(named(bar), shortText(text))
                           .arg(tab.right() + 1)
                           .arg(bar->width());
            continue;
        }
        if (text.isEmpty()) continue;
        QStyleOptionTab option;
        option.initFrom(bar);
        option.rect = tab;
        option.text = bar->tabText(i);
        option.shape = bar->shape();
        option.icon = bar->tabIcon(i);
        option.iconSize = bar->iconSize();
        QRect room = bar->style()->subElementRect(QStyle::SE_TabBarTabText, &option, bar);
        if (vertical) room = room.transposed();
        const QSize need = textSize(bar->fontMetrics(), text);
        // A tab bar that elides shows the whole text as the tab's tool tip.
        if (cut(need, room.size()) && (bar->elideMode() == Qt::ElideNone || bar->tabToolTip(i) != bar->tabText(i)))
            *faults << cutText(bar, text, need, room.size());
    }
}

// Column titles: a section narrower than its title shows it cut ("mera", "Target clas…"). A tool tip does not make it
// whole: nobody hovers every title of a table to read it.
void checkHeader(const QHeaderView *header, QStringList *faults) {
    const QAbstractItemModel *model = header->model();
    // Row headers hold numbers in rows as tall as the table's font needs; titles stand in column headers.
    if (!model || header->orientation() != Qt::Horizontal) return;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int section = header->logicalIndex(visual);
        if (header->isSectionHidden(section) || header->sectionSize(section) <= 0) continue;
        const QString text = model->headerData(section, header->orientation(), Qt::DisplayRole).toString();
        if (text.isEmpty()) continue;
        QStyleOptionHeader option;
        option.initFrom(header);
        option.section = section;
        option.orientation = header->orientation();
        option.text = text;
        QFont font = header->font();
        const QVariant sectionFont = model->headerData(section, header->orientation(), Qt::FontRole);
        if (sectionFont.canConvert<QFont>()) font = qvariant_cast<QFont>(sectionFont);
        if (header->highlightSections()) font.setBold(true);
        option.fontMetrics = QFontMetrics(font);
        if (header->isSortIndicatorShown() && header->sortIndicatorSection() == section)
            option.sortIndicator = QStyleOptionHeader::SortDown;
        const QSize need = header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header);
        // What the header's edges leave of the title, placed in its section as the header aligns it: a centred title
        // of a section that runs past the edge ("mera", "Actio") is cut though the part in view is wide enough. A
        // section scrolled wholly out of sight is a scroll away and not counted.
        const int width = header->viewport()->width();
        const QRect placed(header->sectionViewportPosition(section), 0, header->sectionSize(section), 1);
        if (placed.right() < 0 || placed.left() >= width) continue;
        const QVariant aligned = model->headerData(section, header->orientation(), Qt::TextAlignmentRole);
        const Qt::Alignment alignment =
            aligned.isValid() ? Qt::Alignment(aligned.toInt()) : header->defaultAlignment();
        const QRect title = QStyle::alignedRect(header->layoutDirection(), alignment & Qt::AlignHorizontal_Mask,
                                                QSize(std::min(need.width(), placed.width()), 1), placed);
        const int room = std::min(title.right(), width - 1) - std::max(title.left(), 0) + 1;
        const int across = need.width();
        if (across > room + kSlack)
            *faults << QStringLiteral("%1: column title \"%2\" needs %3, has %4")
                           .arg(named(header), shortText(text))
                           .arg(across)
                           .arg(room);
    }
}

// A combo box shows its chosen item in its field, and a user may choose any of them: each item's text must fit the
// field. Editable fields scroll their text and are left alone.
void checkComboBox(const QComboBox *combo, QStringList *faults) {
    if (combo->isEditable()) return;
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = false;
    option.frame = combo->hasFrame();
    option.iconSize = combo->iconSize();
    option.currentText = combo->currentText();
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    for (int i = 0; i < combo->count(); ++i) {
        const QString text = combo->itemText(i);
        if (text.isEmpty()) continue;
        int room = field.width() - 2; // the label is drawn one pixel in from each side of the field
        if (!combo->itemIcon(i).isNull()) room -= combo->iconSize().width() + 4;
        const int need = combo->fontMetrics().horizontalAdvance(text);
        if (need > room + kSlack)
            *faults << QStringLiteral("%1: item \"%2\" needs %3, has %4").arg(named(combo), shortText(text)).arg(need).arg(room);
    }
}

// The row rule: a table, list or log with room in its viewport for fewer than `wanted` whole rows `rowHeight` high.
// A user reads it one row at a time and scrolls blind.
void checkRoomForRows(const QAbstractScrollArea *view, int wanted, int rowHeight, QStringList *faults) {
    const int shown = rowHeight > 0 ? (view->viewport()->height() + kSlack) / rowHeight : 0;
    if (shown < wanted)
        *faults << QStringLiteral("%1: shows %2 of the %3 rows it needs (%4 pixels high, rows of %5)")
                       .arg(named(view))
                       .arg(shown)
                       .arg(wanted)
                       .arg(view->viewport()->height())
                       .arg(rowHeight);
}

// A table or tree squeezed below three rows while it holds more.
void checkRows(const QAbstractItemView *view, QStringList *faults) {
    const QAbstractItemModel *model = view->model();
    if (!model) return;
    auto *table = qobject_cast<const QTableView *>(view);
    auto *tree = qobject_cast<const QTreeView *>(view);
    // Rows the view hides (a slot's detail row folded away) are not rows a user looks for.
    int rows = 0;
    int firstShown = -1;
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
        const bool hidden = table ? table->isRowHidden(row) : tree && tree->isRowHidden(row, view->rootIndex());
        if (hidden) continue;
        ++rows;
        if (firstShown < 0) firstShown = row;
    }
    if (rows < 2) return;
    int rowHeight = table ? table->rowHeight(firstShown)
                          : view->visualRect(model->index(firstShown, 0, view->rootIndex())).height();
    if (rowHeight <= 0) rowHeight = view->sizeHintForRow(firstShown);
    if (rowHeight <= 0) return;
    checkRoomForRows(view, std::min(rows, 3), rowHeight, faults);
}

// Cells of a table in sight whose text the view elides ("C1 / C2 /…", "192.…"): the text the user came to read.
// A cell whose tool tip holds its whole text (a long note) is whole. Only the rows and columns on screen are looked
// at; what lies past them is a scroll away.
void checkCells(const QTableView *table, QStringList *faults) {
    const QAbstractItemModel *model = table->model();
    const QAbstractItemDelegate *delegate = table->itemDelegate();
    if (!model || !delegate || table->textElideMode() == Qt::ElideNone) return;
    const QRect viewport = table->viewport()->rect();
    for (int row = 0; row < model->rowCount(table->rootIndex()); ++row) {
        if (table->isRowHidden(row)) continue;
        const int top = table->rowViewportPosition(row);
        if (top >= viewport.height()) break;
        if (top + table->rowHeight(row) <= 0) continue;
        for (int column = 0; column < model->columnCount(table->rootIndex()); ++column) {
            if (table->isColumnHidden(column) || table->columnSpan(row, column) != 1) continue;
            const QModelIndex index = model->index(row, column, table->rootIndex());
            const QString text = index.data(Qt::DisplayRole).toString();
            if (text.isEmpty()) continue;
            const int left = table->columnViewportPosition(column);
            const int right = left + table->columnWidth(column);
            if (right <= 0 || left >= viewport.width()) continue;
            QStyleOptionViewItem option;
            option.initFrom(table);
            option.widget = table;
            option.font = table->font();
            option.fontMetrics = table->fontMetrics();
            option.textElideMode = table->textElideMode();
            option.decorationSize = table->iconSize().isValid() ? table->iconSize() : QSize(16, 16);
            option.rect = QRect(left, top, right - left, table->rowHeight(row));
            const int need = delegate->sizeHint(option, index).width();
            const int room = std::min(right, viewport.width()) - std::max(left, 0);
            if (need > room + kSlack && !index.data(Qt::ToolTipRole).toString().contains(text))
                *faults << QStringLiteral("%1: cell \"%2\" (row %3, column %4) needs %5, has %6")
                               .arg(named(table), shortText(text))
                               .arg(row + 1)
                               .arg(column + 1)
                               .arg(need)
                               .arg(room);
        }
    }
}

// Rows of a list that wraps its lines (the alarms) given fewer lines than their text takes at the row's width: the
// last lines are cut off, with no mark that anything is missing.
void checkWrappedRows(const QListView *list, QStringList *faults) {
    const QAbstractItemModel *model = list->model();
    if (!model || !list->wordWrap() || list->viewMode() != QListView::ListMode) return;
    const QRect viewport = list->viewport()->rect();
    for (int row = 0; row < model->rowCount(list->rootIndex()); ++row) {
        if (list->isRowHidden(row)) continue;
        const QModelIndex index = model->index(row, list->modelColumn(), list->rootIndex());
        const QRect shown = list->visualRect(index);
        if (!shown.isValid() || !shown.intersects(viewport)) continue;
        const QString text = index.data(Qt::DisplayRole).toString();
        if (text.isEmpty()) continue;
        // Measured from the text as the style lays it out, not from the delegate: a size hint set on the row would
        // answer for itself.
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.widget = list;
        option.font = index.data(Qt::FontRole).canConvert<QFont>() ? index.data(Qt::FontRole).value<QFont>() : list->font();
        option.fontMetrics = QFontMetrics(option.font);
        option.features = QStyleOptionViewItem::WrapText | QStyleOptionViewItem::HasDisplay;
        option.text = text;
        option.textElideMode = list->textElideMode();
        option.rect = shown;
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        if (!icon.isNull()) {
            option.features |= QStyleOptionViewItem::HasDecoration;
            option.icon = icon;
            option.decorationSize = list->iconSize().isValid() ? list->iconSize() : QSize(16, 16);
        }
        const int need = list->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), list).height();
        if (need > shown.height() + kSlack)
            *faults << QStringLiteral("%1: row \"%2\" needs %3 pixels of height, has %4")
                           .arg(named(list), shortText(text))
                           .arg(need)
                           .arg(shown.height());
    }
}

// A group box's title runs past the box's frame.
void checkGroupBox(const QGroupBox *box, QStringList *faults) {
    if (box->title().isEmpty()) return;
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.lineWidth = 1;
    option.midLineWidth = 0;
    option.textAlignment = box->alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    if (box->isCheckable()) option.subControls |= QStyle::SC_GroupBoxCheckBox;
    if (box->isFlat()) option.features |= QStyleOptionFrame::Flat;
    const QRect label = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    const int need = box->fontMetrics().horizontalAdvance(drawnText(box->title()));
    if (label.right() > box->rect().right() + kSlack || label.width() + kSlack < need)
        *faults << QStringLiteral("%1: title \"%2\" needs %3, has %4 of %5")
                       .arg(named(box), shortText(box->title()))
                       .arg(need)
                       .arg(std::min(label.width(), box->rect().right() - label.left()))
                       .arg(box->width());
}

// A page in a scroll area scrolls down, never sideways: what lies past the right edge is cut on a screen where the
// area cannot be widened (and with the bar switched off, cannot be reached at all).
void checkScrollArea(const QScrollArea *area, QStringList *faults) {
    const QWidget *content = area->widget();
    if (!content || !content->isVisible()) return;
    if (content->width() > area->viewport()->width() + kSlack)
        *faults << QStringLiteral("%1: scrolls sideways (content %2 wide in %3)")
                       .arg(named(area))
                       .arg(content->width())
                       .arg(area->viewport()->width());
}

bool managedBy(const QLayout *layout, const QWidget *w) {
    if (!layout) return false;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget() == w) return true;
        if (item->layout() && managedBy(item->layout(), w)) return true;
    }
    return false;
}

// Content of a scroll area, placed by the area and free to be larger than the viewport.
bool scrolledContent(const QWidget *w) {
    const QWidget *parent = w->parentWidget();
    const auto *area = parent ? qobject_cast<const QAbstractScrollArea *>(parent->parentWidget()) : nullptr;
    return area && area->viewport() == parent;
}

// Children placed by hand over their parent (a caption and a tool bar floating over a view): each is free to lie
// over what the layout placed, but a caption under another of them is hidden in part.
void checkFloating(const QWidget *parent, QStringList *faults) {
    QList<const QWidget *> floating;
    for (QObject *child : parent->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        if (!w || w->isWindow() || !w->isVisible() || managedBy(parent->layout(), w)) continue;
        if (!qobject_cast<const QLabel *>(w) && !w->findChild<QAbstractButton *>()) continue;
        floating << w;
    }
    const auto caption = [](const QWidget *w) {
        const auto *label = qobject_cast<const QLabel *>(w);
        return label && !label->text().isEmpty();
    };
    for (int i = 0; i < floating.size(); ++i)
        for (int j = i + 1; j < floating.size(); ++j) {
            if (!caption(floating.at(i)) && !caption(floating.at(j))) continue;
            const QRect overlap = floating.at(i)->geometry().intersected(floating.at(j)->geometry());
            if (overlap.width() <= kSlack || overlap.height() <= kSlack) continue;
            const bool first = caption(floating.at(i));
            *faults << QStringLiteral("%1: lies on top of %2")
                           .arg(named(floating.at(first ? i : j)), named(floating.at(first ? j : i)));
        }
}

void checkPlacement(const QWidget *parent, QStringList *faults) {
    checkFloating(parent, faults);
    const QLayout *layout = parent->layout();
    if (!layout) return;
    QList<const QWidget *> placed;
    for (QObject *child : parent->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        if (!w || w->isWindow() || !w->isVisible() || !managedBy(layout, w)) continue;
        placed << w;
    }
    const QRect inside = parent->rect().adjusted(-kSlack, -kSlack, kSlack, kSlack);
    for (int i = 0; i < placed.size(); ++i) {
        const QWidget *w = placed.at(i);
        if (!scrolledContent(w) && !inside.contains(w->geometry()))
            *faults << QStringLiteral("%1: lies outside %2 (%3,%4 %5 in %6)")
                           .arg(named(w), named(parent))
                           .arg(w->x())
                           .arg(w->y())
                           .arg(sizeText(w->size()), sizeText(parent->size()));
        for (int j = i + 1; j < placed.size(); ++j) {
            const QRect overlap = w->geometry().intersected(placed.at(j)->geometry());
            if (overlap.width() > kSlack && overlap.height() > kSlack)
                *faults << QStringLiteral("%1: lies on top of %2").arg(named(w), named(placed.at(j)));
        }
    }
}

// The part of `w` in sight, in the coordinates of `window`: its rectangle cut by each parent's.
QRect shownRect(const QWidget *w, const QWidget *window) {
    QRect shown(w->mapTo(window, QPoint(0, 0)), w->size());
    for (const QWidget *parent = w->parentWidget(); parent && parent != window; parent = parent->parentWidget())
        shown &= QRect(parent->mapTo(window, QPoint(0, 0)), parent->size());
    return shown;
}

// A label placed by hand (a badge, a note over a view) that lies over a button anywhere in the window, not only over
// its siblings: a note over a view's corner hides the view's own buttons ("Picture stopped 8 s ago" over Front,
// Side, Top and Reset), whichever of them is drawn on top.
void checkCoveredButtons(const QWidget *window, QStringList *faults) {
    QList<const QLabel *> placedByHand;
    QList<const QAbstractButton *> buttons;
    for (const QWidget *w : window->findChildren<QWidget *>()) {
        if (w->isWindow() || !w->isVisibleTo(window)) continue;
        if (auto *label = qobject_cast<const QLabel *>(w); label && !label->text().isEmpty() &&
                                                          label->parentWidget() &&
                                                          !managedBy(label->parentWidget()->layout(), label) &&
                                                          !scrolledContent(label))
            placedByHand << label;
        else if (auto *button = qobject_cast<const QAbstractButton *>(w))
            buttons << button;
    }
    // The child of `parent` that holds `w`, or null.
    const auto childHolding = [](const QWidget *parent, const QWidget *w) -> const QWidget * {
        for (; w; w = w->parentWidget())
            if (w->parentWidget() == parent) return w;
        return nullptr;
    };
    for (const QLabel *label : placedByHand) {
        const QRect labelShown = shownRect(label, window);
        const QWidget *parent = label->parentWidget();
        for (const QAbstractButton *button : buttons) {
            if (label->isAncestorOf(button) || button->isAncestorOf(label)) continue;
            // A caption beside a tool bar that floats over the same view is the floating check's.
            const QWidget *holder = childHolding(parent, button);
            if (holder && holder != button && !managedBy(parent->layout(), holder)) continue;
            const QRect overlap = labelShown & shownRect(button, window);
            if (overlap.width() > kSlack && overlap.height() > kSlack)
                *faults << QStringLiteral("%1: lies over the button %2").arg(named(label), named(button));
        }
    }
}

// A banner (a label of role "bannerOk", "bannerWarn", ...) draws its text inside the padding its style gives it; one
// polished before it took its role shows the text against its frame until something polishes it again.
void checkBannerPadding(const QLabel *label, QStringList *faults) {
    if (!label->property("role").toString().startsWith(QLatin1String("banner")) || label->text().isEmpty()) return;
    constexpr int kLeast = 4;
    const QMargins inset(label->contentsRect().left() - label->rect().left(),
                         label->contentsRect().top() - label->rect().top(),
                         label->rect().right() - label->contentsRect().right(),
                         label->rect().bottom() - label->contentsRect().bottom());
    if (inset.left() < kLeast || inset.top() < kLeast || inset.right() < kLeast || inset.bottom() < kLeast)
        *faults << QStringLiteral("%1: banner drawn without its padding (%2,%3,%4,%5)")
                       .arg(named(label))
                       .arg(inset.left())
                       .arg(inset.top())
                       .arg(inset.right())
                       .arg(inset.bottom());
}

void checkTree(const QWidget *w, QStringList *faults) {
    if (auto *label = qobject_cast<const QLabel *>(w)) {
        checkLabel(label, faults);
        checkBannerPadding(label, faults);
    }
    else if (auto *box = qobject_cast<const QCheckBox *>(w)) checkButton(box, QStyle::SE_CheckBoxContents, faults);
    else if (auto *radio = qobject_cast<const QRadioButton *>(w)) checkButton(radio, QStyle::SE_RadioButtonContents, faults);
    else if (auto *push = qobject_cast<const QPushButton *>(w)) checkButton(push, QStyle::SE_PushButtonContents, faults);
    else if (auto *bar = qobject_cast<const QTabBar *>(w)) checkTabs(bar, faults);
    else if (auto *headerView = qobject_cast<const QHeaderView *>(w)) checkHeader(headerView, faults);
    else if (auto *groupBox = qobject_cast<const QGroupBox *>(w)) checkGroupBox(groupBox, faults);
    else if (auto *scrollArea = qobject_cast<const QScrollArea *>(w)) checkScrollArea(scrollArea, faults);
    else if (auto *combo = qobject_cast<const QComboBox *>(w)) checkComboBox(combo, faults);
    else if (auto *edit = qobject_cast<const QLineEdit *>(w)) checkPlaceholder(edit, faults);
    else if (auto *record = qobject_cast<const QPlainTextEdit *>(w); record && record->isReadOnly())
        checkRecordAddresses(record, faults);
    if (qobject_cast<const QTableView *>(w) || qobject_cast<const QTreeView *>(w))
        checkRows(static_cast<const QAbstractItemView *>(w), faults);
    if (auto *table = qobject_cast<const QTableView *>(w)) checkCells(table, faults);
    if (auto *list = qobject_cast<const QListView *>(w)) checkWrappedRows(list, faults);
    checkPlacement(w, faults);
    for (QObject *child : w->children()) {
        auto *c = qobject_cast<QWidget *>(child);
        if (c && !c->isWindow() && c->isVisible()) checkTree(c, faults);
    }
}

// The smallest size the window can be given: its own minimum where one is set, else what its layout needs.
QSize smallestSize(const QWidget *window) {
    const QSize set = window->minimumSize();
    const QSize hint = window->minimumSizeHint();
    return QSize(set.width() > 0 ? set.width() : qMax(0, hint.width()), set.height() > 0 ? set.height() : qMax(0, hint.height()));
}

// The height of one row of a table, a list or a log.
int rowHeight(const QAbstractScrollArea *view) {
    if (auto *table = qobject_cast<const QTableView *>(view)) return table->verticalHeader()->defaultSectionSize();
    if (auto *items = qobject_cast<const QAbstractItemView *>(view)) {
        const int hinted = items->sizeHintForRow(0);
        return hinted > 0 ? hinted : items->fontMetrics().height();
    }
    return view->fontMetrics().lineSpacing();
}

} // namespace

QStringList tooFewRows(QWidget *window, int rows) {
    QStringList faults;
    for (int pass = 0; pass < 4; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    for (QAbstractScrollArea *view : window->findChildren<QAbstractScrollArea *>()) {
        const bool tableOrLog = qobject_cast<QAbstractItemView *>(view) || qobject_cast<QPlainTextEdit *>(view) ||
                                qobject_cast<QTextEdit *>(view);
        if (!tableOrLog || !view->isVisible() || qobject_cast<QHeaderView *>(view)) continue;
        checkRoomForRows(view, rows, rowHeight(view), &faults);
    }
    return faults;
}

QStringList layoutFaults(QWidget *window, QSize screen) {
    QStringList faults;
    // Carried out in passes: a layout that settles may ask its parent's for another round. Item views and headers
    // size their sections on a zero-delay timer, which the first pass runs. Those events may also close a window
    // that closes itself (a notice that times out): then there is nothing left to measure.
    const QPointer<QWidget> alive(window);
    for (int pass = 0; pass < 4; ++pass) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (!alive) return faults;
    }
    if (window->layout()) window->layout()->activate();
    const QSize smallest = smallestSize(window);
    if (smallest.width() > screen.width() || smallest.height() > screen.height())
        faults << QStringLiteral("%1: cannot be smaller than %2, the screen has %3")
                      .arg(named(window), sizeText(smallest), sizeText(screen));
    if (window->width() > screen.width() || window->height() > screen.height())
        faults << QStringLiteral("%1: opens at %2, the screen has %3")
                      .arg(named(window), sizeText(window->size()), sizeText(screen));
    checkTree(window, &faults);
    checkCoveredButtons(window, &faults);
    return faults;
}

QStringList layoutFaultsOnEveryTab(QWidget *window, QSize screen, const QString &where,
                                   const std::function<void(QWidget *)> &settled) {
    QStringList found;
    // A window that closes itself while it is measured (a notice that times out) leaves nothing to measure.
    const QPointer<QWidget> alive(window);
    const auto record = [&](const QString &at) {
        const QString lead = at.isEmpty() ? QString() : at + QStringLiteral(": ");
        for (const QString &fault : layoutFaults(window, screen)) found << lead + fault;
    };
    record(where);
    if (!alive) return found;
    for (const QPointer<QTabWidget> tabs : window->findChildren<QTabWidget *>()) {
        if (!tabs || !tabs->isVisible()) continue;
        const int shown = tabs->currentIndex();
        for (int i = 0; tabs && i < tabs->count(); ++i) {
            if (i == shown || !tabs->isTabEnabled(i) || !tabs->isTabVisible(i)) continue;
            tabs->setCurrentIndex(i);
            if (settled) settled(window);
            if (!alive || !tabs) return found;
            const QString tab = QStringLiteral("tab \"%1\"").arg(tabs->tabText(i));
            record(where.isEmpty() ? tab : where + QStringLiteral(", ") + tab);
            if (!alive) return found;
        }
        if (tabs) tabs->setCurrentIndex(shown);
    }
    return found;
}

QStringList wordBreakFaults(const QLabel *label, int width) {
    QStringList faults;
    checkWordBreaks(label, &faults, width);
    return faults;
}

} // namespace rq6test
