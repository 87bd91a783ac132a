#pragma once

#include <QGroupBox>
#include <QString>

#include <functional>
#include <map>
#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

namespace rq6ui {

// One class row of a class choice: every class of the model in ascending id order, plus the ids the selected slots
// carry that the model lacks (named `unknownName`), checked when all selected slots carry it, partly when some do.
struct ClassChoiceRow {
    int id = 0;
    QString text; // "name · id"
    Qt::CheckState state = Qt::Unchecked;
};
std::vector<ClassChoiceRow> classChoiceRows(const std::map<int, QString> &classes,
                                            const std::vector<std::vector<int>> &selectedSlotClasses,
                                            const QString &unknownName);

// The panel that assigns detection classes of the storage model to one or several selected slots at once. Each
// class is a checkable row whose state says whether all, some or none of the selected slots carry it; a user check
// change is reported to the owner, which applies it to its slots and hands the new class lists back. The panel never
// changes a slot itself. It translates its own texts on every rebuild (the generic translator leaves it alone).
// GUI thread only.
class StockSemanticSelector : public QGroupBox {
    Q_OBJECT

public:
    using ToggleCallback = std::function<void(int classId, bool checked)>;

    explicit StockSemanticSelector(QWidget *parent = nullptr);

    // Negative ids are dropped; a later pair with the same id replaces the name.
    void setClasses(const std::vector<std::pair<int, QString>> &classes);
    // One class list per selected slot, in the owner's selection order.
    void setSelectedSlotClasses(const std::vector<std::vector<int>> &slotClasses);
    void setToggleCallback(ToggleCallback callback);

    void rebuild();
    void applyFilter();

private:
    void onItemChanged(QListWidgetItem *item);

    QLineEdit *m_search = nullptr;
    QListWidget *m_list = nullptr;
    QLabel *m_hint = nullptr;
    std::map<int, QString> m_classes;
    std::vector<std::vector<int>> m_selected;
    ToggleCallback m_toggle;
    bool m_rebuilding = false;
};

} // namespace rq6ui
