/*
 * Replaces the combo's own drop-down with a pop-up frame holding a list of checkable rows. Event
 * filters on the line edit, the list and its viewport turn clicks and keys into opening, closing
 * or toggleRow, which applies the selection rules, refreshes the closed box's text and then runs
 * the owner's callback. The check states in m_model are the only record of the selection;
 * selectedValues and updateDisplayText both derive from them. Filling the list goes through
 * rebuildItems, which never runs the callback, and allowEmptySelection has to be set before it
 * because the initial ticks depend on it.
 */
#include "app/widgets/CheckableComboBox.h"

#include "app/i18n/LanguageManager.h"
#include "app/i18n/TextForms.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QScreen>
#include <QStandardItemModel>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char kLineEditStyle[] = "QLineEdit{background:transparent;border:none;border-radius:0;padding:0;}";
// The first selector matches the object name given to the pop-up frame in the constructor, so the
// two must change together.
const char kPopupStyle[] = "QFrame#checkableComboPopup{background:#253344;border:1px solid #64819d;}"
                           "QListView{background:#253344;color:#e8edf7;border:none;outline:0;}"
                           "QListView::item{min-height:30px;padding:3px 8px;}"
                           "QListView::item:selected{background:#36516c;color:#ffffff;}"
                           "QListView::indicator{width:16px;height:16px;}";

constexpr int kMinRowHeight = 30;
constexpr int kVisibleRows = 12;
// Pixels added to a label's text width when showPopup works out how wide the pop-up must be.
constexpr int kLabelPadding = 60;

// Up and Down are included so that on the closed box they open the list instead of stepping the
// combo's current index.
bool opensPopup(int key) {
    return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Up ||
           key == Qt::Key_Down;
}

// Leaves out Up and Down, which the open list needs for moving its current row.
bool togglesRow(int key) {
    return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Casts without checking, so it may be called for mouse button events only.
bool isLeftButton(QEvent *event) {
    return static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
}

} // namespace

CheckableComboBox::CheckableComboBox(QWidget *parent)
    : QComboBox(parent) {
    // Must come first: a combo box has no line edit until it is editable, and the calls below use
    // it.
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    lineEdit()->setReadOnly(true);
    lineEdit()->setFrame(false);
    lineEdit()->setStyleSheet(QString::fromLatin1(kLineEditStyle));
    // The line edit lies over the combo's text area and gets the clicks there, so they have to be
    // caught by a filter.
    lineEdit()->installEventFilter(this);

    m_popup = new QFrame(this, Qt::Popup);
    m_popup->setObjectName(QStringLiteral("checkableComboPopup"));
    m_popup->setStyleSheet(QString::fromLatin1(kPopupStyle));
    auto *layout = new QVBoxLayout(m_popup);
    layout->setContentsMargins(1, 1, 1, 1);
    m_list = new QListView(m_popup);
    m_list->setObjectName(QStringLiteral("checkableComboList"));
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_list);
    m_list->installEventFilter(this);
    // An item view receives keys itself but mouse events through its viewport, hence two filters.
    m_list->viewport()->installEventFilter(this);

    m_model = new QStandardItemModel(this);
    m_list->setModel(m_model);
}

CheckableComboBox::~CheckableComboBox() = default;

void CheckableComboBox::setItems(const Items &items, const QString &allText, const std::vector<QString> &selected,
                                 bool hasAllItem) {
    // With an all row, items[i] sits at row i + 1; without one, at row i.
    const int offset = hasAllItem ? 1 : 0;
    // The row count is compared first so that the item loop below cannot reach past the last row.
    bool same = hasAllItem == m_hasAllItem && allText == m_allText && m_model->rowCount() == int(items.size()) + offset;
    if (same) {
        // Both sides are compared in order, so the same values listed in other than row order
        // count as a difference. A checked all row yields an empty list and so matches an empty
        // `selected`.
        const std::vector<std::string> current = selectedValues();
        same = current.size() == selected.size() &&
               std::equal(current.begin(), current.end(), selected.begin(),
                          [](const std::string &have, const QString &want) { return have == want.toStdString(); });
    }
    for (int i = 0; same && i < int(items.size()); ++i) {
        const QStandardItem *item = m_model->item(i + offset);
        same = item->text() == items[i].first && item->data(Qt::UserRole).toString() == items[i].second;
    }
    if (!same) rebuildItems(items, allText, selected, hasAllItem);
}

void CheckableComboBox::rebuildItems(const Items &items, const QString &allText, const std::vector<QString> &selected,
                                     bool hasAllItem) {
    m_pressedRow = -1;
    // Closed before the rows go, so the user never has an open list emptied under the pointer.
    hidePopup();
    m_allText = allText;
    m_hasAllItem = hasAllItem;
    m_model->clear();

    // Added unchecked; it gets its tick below only if no value row was checked.
    if (hasAllItem) appendCheckableItem(allText, QString(), false);
    // A plain list with nothing chosen starts with everything chosen, which is what "no filter" means there.
    const bool checkEverything = !hasAllItem && selected.empty() && !allowEmptySelection;
    bool anyChecked = false;
    for (const auto &[label, value] : items) {
        const bool checked = checkEverything || std::find(selected.begin(), selected.end(), value) != selected.end();
        appendCheckableItem(label, value, checked);
        anyChecked = anyChecked || checked;
    }
    // Row 0 is the all row or, in a plain list, the first item. With an all row and `selected`
    // empty, the all row is ticked; in a plain list whose `selected` holds only unknown values,
    // the first item is.
    if (!anyChecked && m_model->rowCount() > 0 && !allowEmptySelection) setChecked(0, true);
    updateDisplayText();
}

// Leaves the closed box's text alone, so a caller adding rows has to call updateDisplayText
// afterwards. The model takes ownership of the item.
void CheckableComboBox::appendCheckableItem(const QString &label, const QString &value, bool checked) {
    auto *item = new QStandardItem(label);
    item->setData(value, Qt::UserRole);
    item->setCheckable(true);
    item->setEditable(false);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    m_model->appendRow(item);
}

std::vector<std::string> CheckableComboBox::selectedValues() const {
    std::vector<std::string> values;
    // The row count is tested first because isChecked(0) needs an existing row.
    if (m_model->rowCount() == 0 || (m_hasAllItem && isChecked(0))) return values;
    for (int row = m_hasAllItem ? 1 : 0; row < m_model->rowCount(); ++row) {
        if (isChecked(row)) values.push_back(m_model->item(row)->data(Qt::UserRole).toString().toStdString());
    }
    return values;
}

void CheckableComboBox::setSelectionChangedCallback(std::function<void()> callback) {
    m_selectionChanged = std::move(callback);
}

// The all row counts as a label like the others, so when it alone is checked the box shows its
// text. Up to three labels are joined; five labels A to E become "A、B 等 5 项", with the full list
// in the tool tip.
void CheckableComboBox::updateDisplayText() {
    QStringList labels;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (isChecked(row)) labels << m_model->item(row)->text();
    }
    QString text = labels.isEmpty() && allowEmptySelection ? m_allText : joinedList(labels);
    // One pass over all three arguments: a label holding "%2" must not be filled again.
    if (labels.size() > 3)
        text = LanguageManager::translate(QStringLiteral("%1、%2 等 %3 项"))
                   .arg(labels.at(0), labels.at(1), QString::number(labels.size()));
    lineEdit()->setText(text);
    // Setting text leaves the cursor at its end, which would scroll a long text so that its
    // beginning is hidden.
    lineEdit()->setCursorPosition(0);
    lineEdit()->setToolTip(joinedList(labels));
}

void CheckableComboBox::toggleRow(int row) {
    if (row < 0 || row >= m_model->rowCount()) return;
    // Taken before the change, to tell below whether the toggle altered the values at all.
    const std::vector<std::string> before = selectedValues();

    if (isAllRow(row)) {
        // Ticks the all row and clears every value; toggling it when already ticked leaves it
        // ticked.
        for (int r = 0; r < m_model->rowCount(); ++r) setChecked(r, r == row);
    } else {
        setChecked(row, !isChecked(row));
        // A single value and the all row exclude each other. If B is the only tick and is toggled
        // off, the all row takes over; in a plain list B is ticked again, the values stay equal
        // and no callback runs.
        if (m_hasAllItem) setChecked(0, false);
        bool anyValueChecked = false;
        for (int r = m_hasAllItem ? 1 : 0; r < m_model->rowCount(); ++r)
            anyValueChecked = anyValueChecked || isChecked(r);
        // The last checked value cannot be cleared unless the owner allows an empty selection.
        if (!anyValueChecked && !allowEmptySelection) setChecked(m_hasAllItem ? 0 : row, true);
    }
    updateDisplayText();

    // Comes after the text update, so the callback already finds the box showing the new
    // selection.
    if (m_selectionChanged && selectedValues() != before) m_selectionChanged();
}

// Does not call the base class, whose own list would show the combo's unused model. The pop-up is
// sized to its rows, then fitted into the available area of the screen that holds the combo's
// lower left corner.
void CheckableComboBox::showPopup() {
    if (!isEnabled() || m_model->rowCount() == 0) return;

    const QPoint anchor = mapToGlobal(rect().bottomLeft());
    QScreen *screen = QGuiApplication::screenAt(anchor);
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();

    m_popup->ensurePolished(); // rows measured with the pop-up's own style sheet
    int width = this->width();
    for (int row = 0; row < m_model->rowCount(); ++row)
        width = std::max(width, fontMetrics().horizontalAdvance(m_model->item(row)->text()) + kLabelPadding);
    // Starts with the layout's top and bottom margins of 1 pixel each; twelve rows of 30 then give
    // 362.
    int height = 2;
    for (int row = 0; row < std::min(kVisibleRows, m_model->rowCount()); ++row)
        height += std::max(kMinRowHeight, m_list->sizeHintForRow(row));
    width = std::min(width, area.width());
    height = std::min(height, area.height());

    // QRect::right() is the last pixel inside, hence the + 1. On an area from 0 to 1919, a 300
    // wide pop-up anchored at 1800 moves left to 1620.
    const int x = std::max(area.left(), std::min(anchor.x(), area.right() + 1 - width));
    int y = anchor.y();
    if (y + height > area.bottom() + 1) y = mapToGlobal(QPoint(0, 0)).y() - height; // no room below: open above
    // Keeps the pop-up on the screen even if there is not enough room above either.
    y = std::max(area.top(), std::min(y, area.bottom() + 1 - height));

    m_popup->setGeometry(x, y, width, height);
    m_pressedRow = -1;
    m_popup->show();
    // The keys act on the current row, so there has to be one as soon as the list opens.
    if (!m_list->currentIndex().isValid()) m_list->setCurrentIndex(m_model->index(0, 0));
    // With the focus on the list, its key presses reach filterListEvent.
    m_list->setFocus(Qt::PopupFocusReason);
}

void CheckableComboBox::hidePopup() {
    m_pressedRow = -1;
    m_popup->hide();
}

bool CheckableComboBox::eventFilter(QObject *watched, QEvent *event) {
    // Has to be tested first: this filter is installed in the constructor before m_list exists.
    if (watched == lineEdit()) return filterLineEditEvent(event);
    if (watched == m_list) return filterListEvent(event);
    if (watched == m_list->viewport()) return filterViewportEvent(event);
    return QComboBox::eventFilter(watched, event);
}

// Swallows the left press, which the base class would use to open its own list; the pop-up is
// toggled on release. This serves the parts of the combo outside the line edit, such as the arrow.
void CheckableComboBox::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        event->accept();
        return;
    }
    QComboBox::mousePressEvent(event);
}

void CheckableComboBox::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        togglePopup();
        event->accept();
        return;
    }
    QComboBox::mouseReleaseEvent(event);
}

void CheckableComboBox::wheelEvent(QWheelEvent *event) {
    // Left to the parent: a scroll area around the combo scrolls instead of the selection changing.
    event->ignore();
}

void CheckableComboBox::keyPressEvent(QKeyEvent *event) {
    if (opensPopup(event->key())) {
        showPopup();
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

bool CheckableComboBox::isAllRow(int row) const {
    return m_hasAllItem && row == 0;
}

// The row must exist, since the model returns a null item for any other; the same holds for
// setChecked.
bool CheckableComboBox::isChecked(int row) const {
    return m_model->item(row)->checkState() == Qt::Checked;
}

// Changes the tick only; the selection rules, the text and the callback are up to the caller.
void CheckableComboBox::setChecked(int row, bool checked) {
    m_model->item(row)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void CheckableComboBox::togglePopup() {
    if (m_popup->isVisible())
        hidePopup();
    else
        showPopup();
}

bool CheckableComboBox::filterLineEditEvent(QEvent *event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        return isLeftButton(event);
    case QEvent::MouseButtonRelease:
        if (!isLeftButton(event)) return false;
        togglePopup();
        return true;
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        // Calls the base handler directly, as the opening keys that keyPressEvent looks for are
        // handled here. The key counts as consumed either way.
        if (opensPopup(key->key()))
            showPopup();
        else
            QComboBox::keyPressEvent(key);
        return true;
    }
    default:
        return false;
    }
}

// Keys not handled here, such as the arrows, go on to the list view, which moves the current row.
bool CheckableComboBox::filterListEvent(QEvent *event) {
    if (event->type() != QEvent::KeyPress) return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (togglesRow(key->key())) {
        // Holding the key must not flip the row back and forth.
        if (!key->isAutoRepeat()) toggleRow(m_list->currentIndex().row());
        return true;
    }
    if (key->key() == Qt::Key_Escape) {
        hidePopup();
        setFocus(Qt::PopupFocusReason);
        return true;
    }
    return false;
}

// A double click arrives in place of the second press, so it is treated as one; two quick clicks
// toggle a row twice. Left button events are consumed, because the view would otherwise flip a
// check box by itself on top of toggleRow.
bool CheckableComboBox::filterViewportEvent(QEvent *event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonRelease)
        return false;
    if (!isLeftButton(event)) return false;

    const QModelIndex index = m_list->indexAt(static_cast<QMouseEvent *>(event)->pos());
    if (type == QEvent::MouseButtonRelease) {
        // Only a press and release on the same row ticks it, so sliding off a row cancels the click.
        if (index.isValid() && index.row() == m_pressedRow) toggleRow(m_pressedRow);
        m_pressedRow = -1;
        return true;
    }
    m_pressedRow = index.isValid() ? index.row() : -1;
    // The view does not see the press, so its current row has to be moved here.
    if (index.isValid()) m_list->setCurrentIndex(index);
    return true;
}
