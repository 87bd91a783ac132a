/*
 * Shows storage slots with their detection state in a table, above a collapsible list of the
 * model's classes. setSlots splits the given rows by rule: a 3D monitor hands rule 0 to a nested
 * 2D monitor of the same class and keeps the others. New rows, a language change, a change of the
 * followed result, a new table width and an opened detail row lead to refreshSlotTable, which
 * creates cells when first needed and afterwards changes only what differs. The selected slot is
 * held by ID, passed between both monitors, and reported through slotActivated when the user
 * clicks.
 */
#include "pages/stock/StockMonitorWidget.h"

#include "app/NaturalOrder.h"
#include "app/ViewFilters.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"
#include "live/LastResult.h"
#include "live/ResultTexts.h"
#include "outside/CheckedNumbers.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QPainter>
#include <QTableWidget>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using json = nlohmann::json;

namespace {

// The least height of a slot row in pixels; only a row with a class list grows beyond it.
constexpr int kSlotRowHeight = 34;
// Stored on the slot's ID item next to Qt::UserRole, which holds the slot ID and also marks the
// row as a slot row.
constexpr int kDetailHeightRole = Qt::UserRole + 1;

// The per-row texts of a refill, translated once per language rather than once per cell (GUI thread only).
QString rowText(const char *source) {
    // The key is the pointer, not the characters it points to, so only texts that live as long as
    // the program may be passed. A reused buffer would fetch the translation of its earlier
    // content.
    static QHash<const char *, QString> texts;
    static QString language;
    const QString current = LanguageManager::instance().currentLanguage();
    if (current != language) {
        texts.clear();
        language = current;
    }
    auto it = texts.find(source);
    if (it == texts.end()) it = texts.insert(source, uiText(source));
    return *it;
}

// Ids and class texts come from the center: a tooltip that looks like markup is shown as the text it is.
QString plainToolTip(const QString &text) {
    // The <qt> wrapper makes Qt read the escaped text as rich text and turn the entities back into
    // characters.
    return Qt::mightBeRichText(text) ? QStringLiteral("<qt>%1</qt>").arg(text.toHtmlEscaped()) : text;
}

int integerOr(const json &object, const char *key, int fallback) {
    if (!object.is_object()) return fallback;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) return fallback;
    // A state or count beyond int is unreadable: held at an end, a state of 2^32 read "occupied" and a count of
    // 2^32 "2147483647".
    return rq6outside::intOf(*it).value_or(fallback);
}

// Negative means no valid detection, 0 an empty slot and anything above 0 an occupied one. A
// missing or unreadable status therefore counts as invalid, not as empty.
int statusOf(const StockSlotRow &row) { return integerOr(row.status, "status", -1); }

// The item of a cell. Where a widget of the cell paints the text, the item keeps it for the tool tip and screen
// readers only: the table paints an item's text under its cell widget, so every text would show twice.
QTableWidgetItem *setCellItem(QTableWidget *table, int row, int column, const QString &text, bool widgetShowsText) {
    const QString shown = widgetShowsText ? QString() : text;
    QTableWidgetItem *item = table->item(row, column);
    if (!item) {
        item = new QTableWidgetItem(shown);
        item->setTextAlignment(Qt::AlignCenter);
        table->setItem(row, column, item);
    } else if (item->text() != shown) {
        item->setText(shown);
    }
    // Compared against the accessible text because the item's own text is empty where a widget
    // shows it. The tool tip is derived from the same text and changes along with it.
    if (item->data(Qt::AccessibleTextRole).toString() != text) {
        item->setData(Qt::AccessibleTextRole, text);
        item->setToolTip(plainToolTip(text));
    }
    return item;
}

// Setters that leave an unchanged widget alone: a style sheet set again re-polishes the widget, which is what a
// refill for every result must not pay.
void setLabelText(QLabel *label, const QString &text) {
    if (label->text() != text) label->setText(text);
}
// A coloured tag: the text on a rounded background, painted by the label itself. A status change sets two colours
// and repaints; a style sheet of its own would be parsed and polished again on every change, which a refill for
// every result cannot pay for hundreds of tags.
class TagLabel : public QLabel {
public:
    TagLabel(QWidget *parent, int pixelSize, int padX, int padY)
        : QLabel(parent)
        , padX(padX)
        , padY(padY) {
        QFont f = font();
        f.setPixelSize(pixelSize);
        setFont(f);
        setTextFormat(Qt::PlainText);
    }
    // Picks the colours by name, compared by content; an unknown name leaves the tag as it is.
    void setTone(const char *tone) {
        struct Colours {
            const char *name, *fg, *bg;
        };
        static const Colours table[] = {{"muted", "#94a3b8", nullptr},
                                        {"ok", "#4ade80", "#153c2a"},
                                        {"bad", "#f87171", "#411e27"},
                                        {"warn", "#facc15", "#423618"}};
        for (const Colours &c : table) {
            if (qstrcmp(c.name, tone) != 0) continue;
            const QColor fg(QLatin1String(c.fg));
            const QColor bg = c.bg ? QColor(QLatin1String(c.bg)) : QColor(Qt::transparent);
            // Both colours start out invalid, so the first known tone always gets past this check.
            if (fg == foreground && bg == background) return;
            foreground = fg;
            background = bg;
            setProperty("tagColor", fg.name());
            setProperty("tagBackground", c.bg ? bg.name() : QStringLiteral("transparent"));
            update();
            return;
        }
    }
    // The size of the painted background, which paintEvent takes from here. With padX 3 and padY
    // 1, a text of 20 x 13 pixels gives 28 x 15.
    QSize sizeHint() const override {
        return fontMetrics().size(0, text()) + QSize(2 * padX + 2, 2 * padY);
    }
    // As large as the hint, so that a layout does not squeeze the tag below its text; fitColumns
    // reads this as the least width of the cell.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        // The background keeps its own size and is centred, however large the cell is. A label
        // stretched over the whole cell therefore still looks like a small tag.
        const QSize box = sizeHint();
        QRect r(QPoint(0, 0), box);
        r.moveCenter(rect().center());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(background);
        painter.drawRoundedRect(r, 2, 2);
        painter.setPen(foreground);
        painter.drawText(r, Qt::AlignCenter, text());
    }

private:
    int padX, padY;
    QColor foreground, background;
};
void setTip(QWidget *widget, const QString &tip) {
    if (widget->toolTip() != tip) widget->setToolTip(tip);
}

// Height of a class-list label for a width, measured once per text while the width and font stay. One line holding
// the "、" of a class list is taller than one without (it comes from a CJK font): a row is never lower than such a
// line, so that a changed class list does not change the row height, which would lay out every cell widget of the
// table again. GUI thread only.
int classListHeight(const QLabel *label, int width) {
    // These statics serve every monitor. The wrapping depends on width and font, so a change of
    // either voids all heights kept so far.
    static QHash<QString, int> heights;
    static int knownWidth = -1;
    static QFont knownFont;
    static int oneLine = 0;
    if (width != knownWidth || label->font() != knownFont) {
        heights.clear();
        knownWidth = width;
        knownFont = label->font();
        oneLine = QFontMetrics(knownFont)
                      .boundingRect(QRect(0, 0, width, 1 << 20), Qt::AlignCenter | Qt::TextWordWrap,
                                    QStringLiteral("0、0"))
                      .height();
    }
    const auto known = heights.constFind(label->text());
    if (known != heights.constEnd()) return *known;
    // Bounds the memory when texts keep changing; the heights dropped are simply measured again.
    if (heights.size() > 4096) heights.clear();
    const int h = std::max(label->heightForWidth(width), oneLine);
    heights.insert(label->text(), h);
    return h;
}

// Gives null for a missing cell, one without a layout, an index past the end and an item that is
// no label. fillObjectCell takes null as a sign that the cell has to be built.
QLabel *layoutLabel(QWidget *cell, int index) {
    if (!cell || !cell->layout()) return nullptr;
    QLayoutItem *item = cell->layout()->itemAt(index);
    return item ? qobject_cast<QLabel *>(item->widget()) : nullptr;
}

} // namespace

// Builds the state line, the slot section, the nested monitor for 3D and the class section, in the
// order they stand on the page. The closing refresh sets headers, texts and heights while there
// are no slots yet.
StockMonitorWidget::StockMonitorWidget(QWidget *parent, bool twoD)
    : QWidget(parent)
    , is2D(twoD) {
    const QString suffix = is2D ? QStringLiteral("2D") : QString();
    setObjectName(QStringLiteral("stockMonitorPage") + suffix);
    setProperty("rq6_i18n_ignore", true);
    setMinimumWidth(0);
    // With the Ignored policy the width hint has no effect, so wide table contents do not push the
    // surrounding page apart.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    stateLabel = new QLabel(this);
    stateLabel->setObjectName(QStringLiteral("stockMonitorState") + suffix);
    stateLabel->setStyleSheet(QStringLiteral("color:#94a3b8;font-size:11px;"));
    stateLabel->setWordWrap(true);
    layout->addWidget(stateLabel);

    slotSection = addCollapsibleSection(layout, QStringLiteral("stockMonitorBox") + suffix, true);
    counterLabel = new QLabel(slotSection.header);
    counterLabel->setObjectName(QStringLiteral("stockMonitorCounter") + suffix);
    counterLabel->setStyleSheet(QStringLiteral("color:#94a3b8;font-size:11px;padding-right:10px;"));
    slotSection.header->layout()->addWidget(counterLabel);
    table = styleStockTable(slotSection.content, QStringLiteral("stockMonitorTable") + suffix);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The viewport is watched rather than the table, because its width is what fitColumns
    // distributes; it also shrinks when a vertical scroll bar appears.
    table->viewport()->installEventFilter(this);
    connect(table, &QTableWidget::cellClicked, this, [this](int row, int) { onCellClicked(row); });

    if (!is2D) {
        // The nested monitor is created with twoD true and so creates none of its own: the nesting
        // ends after one level.
        nested = new StockMonitorWidget(this, true);
        layout->addWidget(nested);
        // A click in the 2D table becomes the selection of both monitors before it is reported
        // outward. setCurrentSlot does not call slotActivated, so handing the ID back to the
        // nested monitor starts no loop.
        nested->slotActivated = [this](const QString &id) {
            currentSlot = id;
            reselectCurrentSlot();
            nested->setCurrentSlot(id);
            if (slotActivated) slotActivated(id);
        };
    }

    classSection = addCollapsibleSection(layout, QStringLiteral("stockMonitorClassReference") + suffix, false);
    classes = styleStockTable(classSection.content, QStringLiteral("stockMonitorClasses"));
    layout->addStretch(1);

    connect(&LanguageManager::instance(), &LanguageManager::languageChanged, this,
            [this] { refreshSlotTable(); });
    refreshSlotTable();
}

// Keeps the bare pointer and reads it on later refills, so `state` must outlive this widget's use
// of it. Meant for a single call: each one connects again, and a 3D monitor would insert a further
// notice.
void StockMonitorWidget::followLastResult(const rq6ui::LastResult *state) {
    lastResult = state;
    // One mark for the page: the nested 2D monitor stands under the 3D one's.
    if (!is2D) static_cast<QVBoxLayout *>(layout())->insertWidget(0, new rq6ui::LastResultNotice(state, this));
    connect(state, &rq6ui::LastResult::changed, this, [this] { refreshSlotTable(); });
    if (nested) nested->followLastResult(state);
    refreshSlotTable();
}

// While the last result is stale every tag turns grey but keeps its text. Without a followed
// result the tone passes unchanged.
const char *StockMonitorWidget::shownTone(const char *tone) const {
    return lastResult && lastResult->stale() ? "muted" : tone;
}

// The header stays visible and its button shows or hides the content. The caller fills `content`,
// whose layout exists already, and may add widgets to the header's layout, as the constructor does
// with the counter.
StockMonitorWidget::Section StockMonitorWidget::addCollapsibleSection(QVBoxLayout *parentLayout, const QString &name,
                                                                      bool open) {
    Section s;
    s.frame = new QFrame(this);
    s.frame->setObjectName(name);
    // The object name in the selector keeps background and border to this frame; QLabel is a
    // QFrame as well, and a bare type selector would put a border around labels inside.
    s.frame->setStyleSheet(
        QStringLiteral("QFrame#%1{background:#1e293b;border:1px solid #334155;border-radius:4px;}").arg(name));
    auto *frameLayout = new QVBoxLayout(s.frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->setSpacing(0);

    s.header = new QWidget(s.frame);
    auto *headerLayout = new QHBoxLayout(s.header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(0);
    s.toggle = new QToolButton(s.header);
    s.toggle->setObjectName(name + QStringLiteral("Toggle"));
    s.toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    s.toggle->setCheckable(true);
    s.toggle->setChecked(open);
    s.toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    s.toggle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    s.toggle->setStyleSheet(QStringLiteral(
        "QToolButton{border:0;background:transparent;color:#cbd5e1;font-weight:600;text-align:left;"
        "padding:8px 10px;min-height:18px;}"));
    headerLayout->addWidget(s.toggle, 1);
    frameLayout->addWidget(s.header);

    s.content = new QWidget(s.frame);
    auto *contentLayout = new QVBoxLayout(s.content);
    contentLayout->setContentsMargins(6, 0, 6, 7);
    s.content->setVisible(open);
    frameLayout->addWidget(s.content);

    QToolButton *toggle = s.toggle;
    QWidget *content = s.content;
    // Connected only after setChecked, so building a section does not call adjustSectionHeights,
    // which visits both sections while the second is still to come. The lambda captures the two
    // pointers because `s` is a local copy.
    connect(toggle, &QToolButton::toggled, this, [this, toggle, content](bool on) {
        content->setVisible(on);
        toggle->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
        adjustSectionHeights();
    });
    parentLayout->addWidget(s.frame);
    return s;
}

// Expects a layout on `content`. The height policy is fixed because the refills compute the height
// from the rows. Selection is off here; the constructor turns it on for the slot table, and the
// class table stays without it.
QTableWidget *StockMonitorWidget::styleStockTable(QWidget *content, const QString &name) {
    auto *t = new QTableWidget(content);
    t->setObjectName(name);
    t->setMinimumWidth(0);
    t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionMode(QAbstractItemView::NoSelection);
    t->setFocusPolicy(Qt::NoFocus);
    t->verticalHeader()->hide();
    t->verticalHeader()->setMinimumSectionSize(26);
    t->horizontalHeader()->setMinimumSectionSize(32);
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    t->horizontalHeader()->setFixedHeight(30);
    t->setStyleSheet(QStringLiteral(
        "QTableWidget{background:#0f172a;color:#e2e8f0;gridline-color:#29374b;border:1px solid #334155;"
        "font-size:12px;}QHeaderView::section{background:#233245;color:#94a3b8;border:0;border-right:1px solid "
        "#334155;padding:3px;font-size:11px;}"));
    content->layout()->addWidget(t);
    return t;
}

void StockMonitorWidget::setSlots(std::vector<StockSlotRow> given, bool volume, bool align, bool merge) {
    // Checked against the full list, 2D and 3D together, before rows are moved out of it. The
    // selection thus survives new results as long as its slot still exists in either table.
    if (std::none_of(given.begin(), given.end(), [this](const StockSlotRow &r) { return r.id == currentSlot; }))
        currentSlot.clear();
    slotRows.clear();
    if (nested) {
        // The nested monitor gets copies, and gets them first: the loop below moves the remaining
        // rows out of `given`. Its refresh must also precede the one at the end, which looks at
        // the nested rows to decide what to show.
        std::vector<StockSlotRow> flat;
        for (const StockSlotRow &r : given)
            if (r.rule == 0) flat.push_back(r);
        nested->setVisible(!flat.empty());
        nested->setSlots(std::move(flat), false, false, false);
    }
    // Rule 0 belongs to the 2D monitor and any other rule to the 3D one. Of the rules 0, 1 and 2,
    // a 3D monitor keeps 1 and 2.
    for (StockSlotRow &r : given)
        if ((r.rule == 0) == is2D) slotRows.push_back(std::move(r));
    // Stable, so that rows whose IDs compare equal stay in the order given.
    std::stable_sort(slotRows.begin(), slotRows.end(),
                     [](const StockSlotRow &a, const StockSlotRow &b) { return rq6ui::naturalLessThan(a.id, b.id); });
    volumeDetection = volume;
    alignCheck = align;
    volumeMerge = merge;
    refreshSlotTable();
}

// Only displays a selection and does not call slotActivated, so a caller gets no echo. An ID
// without a row here is kept but highlights nothing, which is the normal case for the table of the
// other kind.
void StockMonitorWidget::setCurrentSlot(const QString &id) {
    currentSlot = id;
    reselectCurrentSlot();
    if (nested) nested->setCurrentSlot(id);
}

// Brings the whole widget in line with slotRows and the flags. The order matters: structure first,
// then cell contents, then column widths, then the row heights that depend on them, and last the
// heights of table and sections.
void StockMonitorWidget::refreshSlotTable() {
    const QSignalBlocker blocker(table);

    // 1.
    bool any3D = false, anySemantic = false;
    int valid = 0, occupied = 0;
    // Collected to forget the expanded state of slots that are gone, so a slot returning later
    // starts closed.
    QSet<QString> ids;
    for (const StockSlotRow &r : slotRows) {
        // Rule 0 counts for semantics only, rule 1 for 3D only, and any other value for both.
        any3D = any3D || r.rule != 0;
        anySemantic = anySemantic || r.rule != 1;
        const int s = statusOf(r);
        if (s >= 0) ++valid;
        if (s > 0) ++occupied;
        ids.insert(r.id);
    }
    // 2.
    expandedSlots.intersect(ids);

    // 3.
    QStringList headers{uiText("库位"), uiText("状态")};
    // An index of -1 means the column is absent. With alignment on and a rule 2 slot, a 3D table
    // has quality at 2, objects at 3, coverage at 4, count at 5 and details at 6; a 2D table with
    // slots has objects at 2, count at 3 and details at 4.
    int qualityColumn = -1, objectColumn = -1, coverageColumn = -1, detailColumn = -1;
    if (any3D && alignCheck) {
        qualityColumn = headers.size();
        headers << uiText("质量");
    }
    if (anySemantic) {
        objectColumn = headers.size();
        headers << uiText("识别物");
    }
    if (!is2D) {
        coverageColumn = headers.size();
        headers << uiText("占比");
    }
    const int countColumn = headers.size();
    headers << uiText("数量");
    if (qualityColumn >= 0 || (any3D && volumeDetection) || anySemantic) {
        detailColumn = headers.size();
        headers << uiText("详情");
    }
    // With a detail column each slot takes two rows, its own and the detail row below it: slot 3
    // stands in row 6 with its details in row 7.
    const int perSlot = detailColumn >= 0 ? 2 : 1;

    // 4.
    QStringList idList;
    idList.reserve(int(slotRows.size()));
    for (const StockSlotRow &r : slotRows) idList << r.id;
    // As long as headers and IDs stay the same, in the same order, the cells are updated in place.
    // Any difference, a translated header included, empties the table, which deletes its items and
    // cell widgets; the detail buttons rely on this, as they keep the slot ID they were created
    // with.
    const QString signature = headers.join(QLatin1Char('|')) + QLatin1Char(':') + idList.join(QLatin1Char('|'));
    if (signature != tableSignature) {
        tableSignature = signature;
        table->clearSpans();
        table->setRowCount(0);
        table->setColumnCount(headers.size());
        table->setRowCount(int(slotRows.size()) * perSlot);
    }
    for (int c = 0; c < headers.size(); ++c) {
        QTableWidgetItem *h = table->horizontalHeaderItem(c);
        if (!h) table->setHorizontalHeaderItem(c, new QTableWidgetItem(headers[c]));
        else if (h->text() != headers[c]) h->setText(headers[c]);
    }
    table->setProperty("slotCount", int(slotRows.size()));

    // 5.
    slotSection.toggle->setText(uiText(is2D ? "2D 库位表" : "3D 库位表"));
    // Counts occupied slots against all slots, invalid ones included: the states 1, 0 and -1 give
    // "1 / 3". Without a single valid state a dash stands for the first number.
    setLabelText(counterLabel, fillPlaceholders(uiText("%1 / %2 在位"),
                                                       {valid == 0 ? QStringLiteral("—") : QString::number(occupied),
                                                        QString::number(slotRows.size())}));

    // 6.
    const bool nestedHasRows = nested && !nested->slotRows.empty();
    // A 3D monitor without rows of its own hides its table and state line when the nested one has
    // rows to show. The class list stays, because 2D slots refer to classes too.
    const bool onlyNested = slotRows.empty() && nestedHasRows;
    setLabelText(stateLabel, slotRows.empty() ? uiText("暂无库位配置") : uiText("等待检测"));
    stateLabel->setVisible(valid == 0 && !onlyNested);
    slotSection.frame->setVisible(!onlyNested);
    classSection.frame->setVisible(!is2D && (anySemantic || nestedHasRows));

    // 7.
    static const char *const qualityTexts[] = {"—", "正常", "未对齐", "出界", "类别不符", "测量失败"};
    // Cell texts change without one repaint request per cell: the model stays quiet while the cells are filled and
    // the viewport is repainted once afterwards (hundreds of small update rectangles cost more than the repaint).
    // Rows, columns and spans are settled above, with the model's signals on.
    QAbstractItemModel *model = table->model();
    const bool modelWasBlocked = model->blockSignals(true);
    for (int k = 0; k < int(slotRows.size()); ++k) {
        const StockSlotRow &slot = slotRows[std::size_t(k)];
        const int r = k * perSlot;
        const int s = statusOf(slot);
        setTagCell(r, 0, slot.id, nullptr);
        // setTagCell has just created this item, so it is not null. The slot ID stored here is
        // what clicks, selection and fitColumns recognise a slot row by; detail rows have no such
        // item.
        QTableWidgetItem *idItem = table->item(r, 0);
        if (idItem->data(Qt::UserRole).toString() != slot.id) idItem->setData(Qt::UserRole, slot.id);
        if (s < 0) setTagCell(r, 1, rowText("检测无效"), "muted");
        else if (s == 0) setTagCell(r, 1, rowText("空位"), "ok");
        else setTagCell(r, 1, rowText("在位"), "bad");
        if (qualityColumn >= 0) {
            // Quality is read only for an occupied slot with a rule other than 0; in other cases
            // index 0 gives the dash in grey. Index 1 is green, and 2 to 5 are yellow.
            const int q = s > 0 && slot.rule != 0 ? integerOr(slot.status, "quality", 0) : 0;
            const QString text = q >= 0 && q <= 5 ? rowText(qualityTexts[q]) : QStringLiteral("—");
            setTagCell(r, qualityColumn, text, q <= 0 ? "muted" : q == 1 ? "ok" : "warn");
        }
        if (objectColumn >= 0) fillObjectCell(r, objectColumn, slot);
        if (coverageColumn >= 0) {
            QString text = QStringLiteral("—");
            // Needs a valid state, a rule other than 0 and a numeric value; 37.46 shows as
            // "37.5%".
            if (s >= 0 && slot.rule != 0 && slot.status.is_object()) {
                const auto it = slot.status.find("coverage_percent");
                if (it != slot.status.end() && it->is_number())
                    text = QString::number(it->get<double>(), 'f', 1) + QLatin1Char('%');
            }
            setTagCell(r, coverageColumn, text, nullptr);
        }
        {
            QString text = QStringLiteral("—");
            if (s >= 0) {
                // A missing, unreadable or negative count keeps the dash, while a count of 0 is
                // shown as a number.
                const int count = integerOr(slot.status, "count", -1);
                if (count >= 0) text = QString::number(count);
            }
            setTagCell(r, countColumn, text, nullptr);
        }
        // Rows with an object cell get their height once the columns have their final widths (step 9).
        if (objectColumn < 0 && table->rowHeight(r) != kSlotRowHeight) table->setRowHeight(r, kSlotRowHeight);
        if (detailColumn >= 0) fillDetailCells(r, detailColumn, slot, any3D, qualityColumn >= 0);
    }

    // Puts back the earlier state instead of plain false, in case the signals were already
    // blocked.
    model->blockSignals(modelWasBlocked);
    table->viewport()->update();

    // 8. and 9.
    fitColumns(objectColumn);
    if (objectColumn >= 0) {
        for (int k = 0; k < int(slotRows.size()); ++k) {
            const int r = k * perSlot;
            const int h = slotRowHeight(r, objectColumn);
            if (table->rowHeight(r) != h) table->setRowHeight(r, h);
        }
    }

    // 10.
    int height = table->horizontalHeader()->height() + 2;
    for (int r = 0; r < table->rowCount(); ++r)
        if (!table->isRowHidden(r)) height += table->rowHeight(r);
    if (table->horizontalHeader()->length() > table->viewport()->width())
        height += table->horizontalScrollBar()->sizeHint().height();
    // A header of 30 and three rows of 34 give 30 + 2 + 102 = 134 pixels. Above 560 the table
    // scrolls inside; 66 keeps an empty one visible.
    height = std::clamp(height, 66, 560);
    if (table->height() != height || table->minimumHeight() != height) table->setFixedHeight(height);

    // 11.
    reselectCurrentSlot();
    refreshClassReference();
    // Comes last because it reads the size hints of layouts whose tables have only now received
    // their heights.
    adjustSectionHeights();
}

// A null tone makes a plain text cell, any other a coloured tag. A column must keep to one kind
// between rebuilds, since a tag that already exists is not removed here.
void StockMonitorWidget::setTagCell(int row, int column, const QString &text, const char *tone) {
    setCellItem(table, row, column, text, tone != nullptr);
    if (!tone) return;
    // The tag is the cell widget itself and centres its pill: no container, no layout to run again when a text
    // changes, and nothing moves (moving one of hundreds of cell widgets walks over all of its siblings).
    auto *label = qobject_cast<QLabel *>(table->cellWidget(row, column));
    if (!label) {
        label = new TagLabel(nullptr, 11, 3, 1);
        label->setObjectName(QStringLiteral("stockStatusTag"));
        table->setCellWidget(row, column, label);
    }
    setLabelText(label, text);
    // TagLabel has no Q_OBJECT macro, so qobject_cast can only find the QLabel. The static_cast
    // holds because the label widgets in these cells are created a few lines above.
    static_cast<TagLabel *>(label)->setTone(shownTone(tone));
}

// Fills the two-line cell of recognised objects: a target tag above the class list. Rule 1 shows a
// dash; for other rules a missing `semantic` is treated as an empty array.
void StockMonitorWidget::fillObjectCell(int row, int column, const StockSlotRow &slot) {
    QString text = QStringLiteral("—");
    if (slot.rule != 1) {
        const json *semantic = nullptr;
        if (slot.status.is_object()) {
            const auto it = slot.status.find("semantic");
            if (it != slot.status.end()) semantic = &*it;
        }
        text = rq6ui::jsonToDisplayText(semantic ? *semantic : json::array());
    }
    // The class list below the tag shows the text.
    setCellItem(table, row, column, text, true);

    QWidget *cell = table->cellWidget(row, column);
    QLabel *tag = layoutLabel(cell, 0);
    QLabel *idsLabel = layoutLabel(cell, 1);
    // Built once per row and reused until the table is rebuilt. slotRowHeight later finds the
    // labels by their position, tag first and list second.
    if (!tag || !idsLabel) {
        cell = new QWidget;
        auto *layout = new QVBoxLayout(cell);
        layout->setContentsMargins(2, 2, 2, 2);
        layout->setSpacing(1);
        tag = new TagLabel(cell, 10, 2, 1);
        tag->setObjectName(QStringLiteral("stockTargetTag"));
        tag->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed); // centred by its own painting
        layout->addWidget(tag);
        idsLabel = new QLabel(cell);
        idsLabel->setObjectName(QStringLiteral("stockCategoryIds"));
        idsLabel->setTextFormat(Qt::PlainText);
        idsLabel->setWordWrap(true);
        idsLabel->setMinimumWidth(24);
        idsLabel->setAlignment(Qt::AlignCenter);
        idsLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        idsLabel->setStyleSheet(QStringLiteral("font-size:11px;color:#e2e8f0;"));
        layout->addWidget(idsLabel);
        table->setCellWidget(row, column, cell);
    }
    // Without a class text there is no target tag either. Of the values, 1 is green, 0 red and 2
    // yellow; anything outside 0 to 2 hides the tag.
    const int t = text != QStringLiteral("—") ? integerOr(slot.status, "is_target", -1) : -1;
    static const char *const tagTexts[] = {"非目标", "目标", "部分目标"};
    const bool tagShown = t >= 0 && t <= 2;
    const QString tagText = tagShown ? rowText(tagTexts[t]) : QString();
    setLabelText(tag, tagText);
    // isHidden reports the label's own flag, whereas isVisible would also be false while a parent
    // is hidden. The two sides are equal exactly when the visibility has to change.
    if (tag->isHidden() == tagShown) tag->setVisible(tagShown);
    static_cast<TagLabel *>(tag)->setTone(shownTone(t == 1 ? "ok" : t == 0 ? "bad" : "warn"));
    setLabelText(idsLabel, text);
    setTip(cell, plainToolTip(tagShown ? tagText + QStringLiteral(" · ") + text : text));
}

// Maintains the arrow button in the slot's row and the label spanning the row below. The detail
// row exists for every slot and is only hidden while closed, so opening one does not shift row
// numbers.
void StockMonitorWidget::fillDetailCells(int row, int column, const StockSlotRow &slot, bool any3D,
                                         bool qualityColumn) {
    auto *button = qobject_cast<QToolButton *>(table->cellWidget(row, column));
    if (!button) {
        button = new QToolButton;
        button->setAutoRaise(true);
        button->setStyleSheet(QStringLiteral(
            "QToolButton{border:0;color:#94a3b8;background:transparent;font-size:16px;}"
            "QToolButton:hover{color:#67e8f9;background:#233245;}"));
        connect(button, &QToolButton::clicked, this, &StockMonitorWidget::toggleSlotDetails);
        // A row keeps its slot for the life of the table layout (a new slot ID rebuilds the table).
        button->setProperty("slotName", slot.id);
        table->setCellWidget(row, column, button);
    }
    const bool expanded = expandedSlots.contains(slot.id);
    // A new button has no arrow type yet, so the first pass always sets both the arrow and the
    // property.
    const Qt::ArrowType arrow = expanded ? Qt::DownArrow : Qt::RightArrow;
    // The arrow tells the state the button shows; properties are looked up by name, so they are set on a change only.
    if (button->arrowType() != arrow || button->toolTip().isEmpty()) {
        button->setProperty("expanded", expanded);
        button->setArrowType(arrow);
    }
    setTip(button, expanded ? rowText("收起详情") : rowText("展开详情"));

    const int detailRow = row + 1;
    auto *label = qobject_cast<QLabel *>(table->cellWidget(detailRow, 0));
    if (!label) {
        label = new QLabel;
        label->setTextFormat(Qt::RichText);
        label->setWordWrap(true);
        label->setMargin(8);
        label->setStyleSheet(QStringLiteral("background:#1e293b;color:#cbd5e1;font-size:11px;"));
        table->setSpan(detailRow, 0, 1, table->columnCount());
        table->setCellWidget(detailRow, 0, label);
    }
    // The detail table is only worth composing while someone can see it.
    if (expanded) {
        // A closed row may hold an outdated text. That does no harm, as toggleSlotDetails
        // refreshes the table after opening it and the text is composed anew.
        setLabelText(label, rq6ui::formatObjectDetailTable(volumeMerge, slot.rule, slot.status, slot.rule != 1,
                                                           any3D && volumeDetection && slot.rule != 0,
                                                           qualityColumn && slot.rule != 0));
    }
    // 38 pixels without detail entries, otherwise 28 for each plus 48: three entries give 132.
    int height = 38;
    if (slot.status.is_object()) {
        const auto it = slot.status.find("detail__info");
        if (it != slot.status.end() && it->is_array() && !it->empty()) height = 28 * int(it->size()) + 48;
    }
    // A hidden row reports height 0, so the height it keeps for showing is remembered with the slot's ID item:
    // setting it again on every refill would lay out every cell widget of the table.
    QTableWidgetItem *idItem = table->item(row, 0);
    if (idItem->data(kDetailHeightRole).toInt() != height) {
        idItem->setData(kDetailHeightRole, height);
        table->setRowHeight(detailRow, height);
    }
    // Hidden and expanded being equal means the row is in the wrong state; in the other case
    // nothing is touched.
    if (table->isRowHidden(detailRow) == expanded) table->setRowHidden(detailRow, !expanded);
}

// Must run after fitColumns, since the class list wraps at the column's width. With a tag 15 high
// and a list of 30 the row gets 15 + 7 + 30 = 52; without a tag and with a list of 14, the sum of
// 20 is raised to 34.
int StockMonitorWidget::slotRowHeight(int row, int objectColumn) const {
    QWidget *cell = table->cellWidget(row, objectColumn);
    QLabel *tag = layoutLabel(cell, 0);
    QLabel *ids = layoutLabel(cell, 1);
    if (!ids || ids->objectName() != QLatin1String("stockCategoryIds")) return kSlotRowHeight;
    const int width = std::max(table->columnWidth(objectColumn) - 6, 24);
    const int h = classListHeight(ids, width);
    const int t = !tag || tag->isHidden() ? 6 : tag->sizeHint().height() + 7;
    return std::max(kSlotRowHeight, t + h);
}

// Sets each column to the widest of its header and cells, then spreads leftover width evenly. When
// the contents need more than the viewport offers nothing is shrunk, and the table scrolls
// sideways.
void StockMonitorWidget::fitColumns(int objectColumn) {
    // The style sheet's fonts take effect with polishing; measuring before it would use the wrong
    // metrics.
    table->ensurePolished();
    QHeaderView *header = table->horizontalHeader();
    header->ensurePolished();
    // styleStockTable sets Stretch, under which the header chooses the widths itself and
    // resizeSection has no effect.
    if (table->columnCount() > 0 && header->sectionResizeMode(0) != QHeaderView::Fixed)
        header->setSectionResizeMode(QHeaderView::Fixed);
    header->setStretchLastSection(false);
    const QFontMetrics headerMetrics(header->font());
    const QFontMetrics tableMetrics(table->font());
    const int columns = table->columnCount();
    std::vector<int> widths(std::size_t(columns), 0);
    int sum = 0;
    for (int c = 0; c < columns; ++c) {
        const QTableWidgetItem *h = table->horizontalHeaderItem(c);
        const int headerWidth = headerMetrics.horizontalAdvance(h ? h->text() : QString()) + 20;
        int w = std::max(headerWidth, 32);
        // A cell's width depends only on its texts: cells with the same texts are measured once.
        QHash<QString, int> measured;
        for (int r = 0; r < table->rowCount(); ++r) {
            const QTableWidgetItem *first = table->item(r, 0);
            // Skips detail rows: their label spans the whole table and would otherwise widen the
            // first column.
            if (!first || !first->data(Qt::UserRole).isValid()) continue;
            const QTableWidgetItem *item = table->item(r, c);
            QWidget *cell = table->cellWidget(r, c);
            // The key holds whatever the width depends on: the item's text, each label's text
            // after a separator, a mark for a hidden label and one for the kind of cell. Anything
            // new that affects a cell's width has to go in here as well.
            QString key = item ? item->text() : QString();
            QLabel *labels[2] = {nullptr, nullptr};
            int labelCount = 0;
            if (auto *self = qobject_cast<QLabel *>(cell)) {
                labels[labelCount++] = self;
                key += QLatin1Char('\x1f') + self->text();
            } else if (cell && cell->layout()) {
                for (int i = 0; i < cell->layout()->count() && labelCount < 2; ++i) {
                    auto *label = qobject_cast<QLabel *>(cell->layout()->itemAt(i)->widget());
                    if (!label) continue;
                    labels[labelCount++] = label;
                    key += QLatin1Char('\x1f') + (label->isHidden() ? QStringLiteral("\x1e") : label->text());
                }
            }
            if (cell) key += QLatin1Char(cell->layout() ? '\x1d' : '\x1c');
            const auto known = measured.constFind(key);
            if (known != measured.constEnd()) {
                w = std::max(w, *known);
                continue;
            }
            int cellWidth = 0;
            if (item) cellWidth = tableMetrics.horizontalAdvance(item->text()) + 16;
            if (cell) {
                cellWidth = std::max(cellWidth, cell->minimumSizeHint().width() + 6);
                for (int i = 0; i < labelCount; ++i)
                    if (!labels[i]->isHidden()) cellWidth = std::max(cellWidth, labels[i]->sizeHint().width() + 12);
            }
            measured.insert(key, cellWidth);
            w = std::max(w, cellWidth);
        }
        // Long IDs and class lists are capped at 112 and 180 pixels, but never below the width of
        // their header. The class list wraps within its cap and makes the row taller instead.
        if (c == 0) w = std::max(headerWidth, std::min(w, 112));
        else if (c == objectColumn) w = std::max(headerWidth, std::min(w, 180));
        widths[std::size_t(c)] = w;
        sum += w;
    }
    if (columns == 0) return;
    // With 7 spare pixels and 5 columns, each column gets 1 and the first two get 1 more, so no
    // gap remains at the right edge.
    const int spare = std::max(0, table->viewport()->width() - sum);
    for (int c = 0; c < columns; ++c) {
        const int w = widths[std::size_t(c)] + spare / columns + (c < spare % columns ? 1 : 0);
        if (header->sectionSize(c) != w) header->resizeSection(c, w);
    }
}

// Highlights the row of currentSlot, or none if it is empty or not in this table. setCurrentCell
// scrolls to its cell, so the scroll position is saved and put back; a refill would otherwise move
// the table under the user.
void StockMonitorWidget::reselectCurrentSlot() {
    const QSignalBlocker blocker(table);
    const int scroll = table->verticalScrollBar()->value();
    table->clearSelection();
    if (!currentSlot.isEmpty()) {
        for (int r = 0; r < table->rowCount(); ++r) {
            const QTableWidgetItem *item = table->item(r, 0);
            if (item && item->data(Qt::UserRole).toString() == currentSlot) {
                table->setCurrentCell(r, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                break;
            }
        }
    }
    table->verticalScrollBar()->setValue(scroll);
}

void StockMonitorWidget::adjustSectionHeights() {
    // The frames have fixed heights, so they do not follow their content by themselves. The
    // toggle's state is used rather than the content's visibility, which is also false while the
    // page is hidden.
    for (const Section *s : {&slotSection, &classSection}) {
        s->content->layout()->invalidate();
        const int height = s->header->sizeHint().height() +
                           (s->toggle->isChecked() ? s->content->layout()->sizeHint().height() : 0) + 2;
        if (s->frame->minimumHeight() != height || s->frame->maximumHeight() != height) s->frame->setFixedHeight(height);
        s->frame->updateGeometry();
    }
    layout()->invalidate();
    layout()->activate();
}

// Detail rows have no ID item, so a click on them is ignored. The callback comes last and finds
// both tables already showing the new selection.
void StockMonitorWidget::onCellClicked(int row) {
    const QTableWidgetItem *item = table->item(row, 0);
    if (!item || !item->data(Qt::UserRole).isValid()) return;
    const QString id = item->data(Qt::UserRole).toString();
    currentSlot = id;
    reselectCurrentSlot();
    if (nested) nested->setCurrentSlot(id);
    if (slotActivated) slotActivated(id);
}

void StockMonitorWidget::toggleSlotDetails() {
    auto *button = qobject_cast<QToolButton *>(sender());
    if (!button) return;
    const QString id = button->property("slotName").toString();
    if (expandedSlots.contains(id)) expandedSlots.remove(id);
    else expandedSlots.insert(id);
    // The expanded state is not part of the table signature, so this refill keeps the cells, among
    // them the button whose click is still being handled.
    refreshSlotTable();
}

void StockMonitorWidget::refreshClassReference() {
    classSection.toggle->setText(uiText("类别对照表"));
    const QString nameHeader = uiText("类别名称");
    // The signature covers the data and the language. The `replace` handler matters here: a dump
    // throws on invalid UTF-8 by default.
    const QString signature = QString::fromStdString(modelClasses.dump(-1, ' ', false, json::error_handler_t::replace)) +
                              nameHeader;
    // Each refill of the slot table comes through here, so an unchanged class list ends at this
    // point.
    if (signature == classSignature) return;
    classSignature = signature;
    const QSignalBlocker blocker(classes);
    classes->setColumnCount(2);
    classes->setHorizontalHeaderLabels({uiText("类别 ID"), nameHeader});
    classes->setRowCount(0);
    if (modelClasses.is_array()) {
        for (const json &entry : modelClasses) {
            if (!entry.is_object()) continue;
            const auto index = entry.find("index");
            const auto name = entry.find("name");
            // An entry without an index or without a text name is left out; an index that is no
            // number still gets its row, with a dash.
            if (index == entry.end() || name == entry.end() || !name->is_string()) continue;
            const int row = classes->rowCount();
            classes->insertRow(row);
            // An integer index reads as sent: through a double, 2^64-1 would read as another number.
            const QString indexText = index->is_number_integer() ? QString::fromStdString(index->dump())
                                      : index->is_number() ? rq6ui::formatJsonNumber(index->get<double>())
                                                           : QStringLiteral("—");
            const QString nameText = QString::fromStdString(name->get<std::string>());
            auto *indexItem = new QTableWidgetItem(indexText);
            auto *nameItem = new QTableWidgetItem(nameText);
            nameItem->setToolTip(plainToolTip(nameText));
            classes->setItem(row, 0, indexItem);
            classes->setItem(row, 1, nameItem);
            classes->setRowHeight(row, 30);
        }
    }
    // Sized for at least one row: none or one gives 62, five give 182, and six would need 212 and
    // are held at 210, where the table scrolls.
    classes->setFixedHeight(std::min(30 * std::max(classes->rowCount(), 1) + 32, 210));
}

// Refits the columns when the viewport's width changes. Height changes are ignored, since the
// refill itself sets the table's height and would trigger itself again.
bool StockMonitorWidget::eventFilter(QObject *watched, QEvent *event) {
    if (watched == table->viewport() && event->type() == QEvent::Resize) {
        const auto *resize = static_cast<QResizeEvent *>(event);
        if (resize->size().width() != resize->oldSize().width() && !resizeRefreshPending) {
            resizeRefreshPending = true;
            // Deferred to the event loop, so the table is not rebuilt in the middle of its own
            // resize, and the flag folds several resizes into one refill. With `this` as context
            // the call is dropped if the widget is destroyed first.
            QTimer::singleShot(0, this, [this] {
                resizeRefreshPending = false;
                refreshSlotTable();
            });
        }
    }
    return QWidget::eventFilter(watched, event);
}
