#pragma once

#include <QComboBox>
#include <QString>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QFrame;
class QListView;
class QStandardItemModel;

// A combo box whose drop-down is a list of check boxes, for choosing several values in one field (camera and slot
// filters, class selectors, export selections). An optional leading "all" row stands for every value. The closed
// box shows the checked labels; the list stays open while the user ticks rows; the wheel is left to the page
// around it so that scrolling a page never changes a selection.
//
// Rows carry a label (display text) and a value (Qt::UserRole). The combo's own model is not used.
class CheckableComboBox : public QComboBox {
    // No signals of its own; the meta-object makes findChild<CheckableComboBox *> tell it from a plain combo.
    Q_OBJECT

public:
    using Items = std::vector<std::pair<QString, QString>>; // (label, value)

    explicit CheckableComboBox(QWidget *parent = nullptr);
    ~CheckableComboBox() override;

    // Rebuilds the rows only when the items, the all text, the all row or the selection differ from what the combo
    // holds, so an owner may call it whenever its choices may have changed without losing the user's ticks.
    void setItems(const Items &items, const QString &allText, const std::vector<QString> &selected,
                  bool hasAllItem = true);
    // Always clears and refills.
    void rebuildItems(const Items &items, const QString &allText, const std::vector<QString> &selected,
                      bool hasAllItem = true);
    void appendCheckableItem(const QString &label, const QString &value, bool checked);

    // Values of the checked rows in row order (UTF-8); empty when the all row is checked or nothing is.
    std::vector<std::string> selectedValues() const;

    // Run once after a user toggle that changed the selected values; an empty function removes it.
    void setSelectionChangedCallback(std::function<void()> callback);

    void updateDisplayText();
    // The user action on one row; rows outside the list are ignored.
    void toggleRow(int row);

    void showPopup() override;
    void hidePopup() override;

    // An empty selection is allowed (otherwise one row always stays checked). Set by the owner after construction.
    bool allowEmptySelection = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool isAllRow(int row) const;
    bool isChecked(int row) const;
    void setChecked(int row, bool checked);
    void togglePopup();
    bool filterLineEditEvent(QEvent *event);
    bool filterListEvent(QEvent *event);
    bool filterViewportEvent(QEvent *event);

    QFrame *m_popup = nullptr;
    QListView *m_list = nullptr;
    QStandardItemModel *m_model = nullptr;
    QString m_allText;
    bool m_hasAllItem = true;
    int m_pressedRow = -1;
    std::function<void()> m_selectionChanged;
};
