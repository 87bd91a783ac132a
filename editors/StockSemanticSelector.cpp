/*
 * Shows detection classes as check rows for the selected slots and reports user checks through a
 * callback. Both setters and a language change lead to rebuild(), which derives the rows from
 * m_classes and m_selected with classChoiceRows(), recreates the list items and then filters them.
 * A user check goes the other way, through onItemChanged() to m_toggle, and leaves m_selected as
 * it was until the owner calls setSelectedSlotClasses(). Signals that rebuild() itself causes are
 * kept from that path.
 */
#include "editors/StockSemanticSelector.h"

#include "app/i18n/LanguageManager.h"
#include "app/i18n/TextForms.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace rq6ui {
namespace {

constexpr int kRowHeight = 28;
constexpr int kListMaxHeight = 145;

} // namespace

std::vector<ClassChoiceRow> classChoiceRows(const std::map<int, QString> &classes,
                                            const std::vector<std::vector<int>> &selectedSlotClasses,
                                            const QString &unknownName) {
    std::map<int, QString> shown = classes;
    std::map<int, int> count;
    for (const auto &slotClasses : selectedSlotClasses) {
        // The set counts a class once per slot even if its list repeats it. Otherwise slots {3, 3}
        // and {} would give class 3 a count of 2, equal to the slot count, and show it as checked.
        const std::set<int> distinct(slotClasses.begin(), slotClasses.end());
        for (int id : distinct) {
            ++count[id];
            if (!shown.count(id)) shown[id] = unknownName;
        }
    }
    std::vector<ClassChoiceRow> rows;
    const int slotCount = static_cast<int>(selectedSlotClasses.size());
    for (const auto &[id, name] : shown) {
        const int n = count.count(id) ? count[id] : 0;
        // Zero is tested first so that with no slot selected, where n and slotCount are both 0,
        // rows come out unchecked. For slots {1, 2} and {2}, class 2 has n = 2 and is checked,
        // class 1 has n = 1 and is partly checked.
        rows.push_back({id, QStringLiteral("%1 · %2").arg(name).arg(id),
                        n == 0 ? Qt::Unchecked : n == slotCount ? Qt::Checked : Qt::PartiallyChecked});
    }
    return rows;
}

StockSemanticSelector::StockSemanticSelector(QWidget *parent) : QGroupBox(parent) {
    setObjectName(QStringLiteral("stockSemanticSelector"));
    setProperty("rq6_i18n_ignore", true);
    auto *layout = new QVBoxLayout(this);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("stockSemanticSearch"));
    m_search->setClearButtonEnabled(true);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("stockSemanticChoices"));
    m_list->setMaximumHeight(kListMaxHeight);
    m_hint = new QLabel(this);
    m_hint->setWordWrap(true);
    layout->addWidget(m_search);
    layout->addWidget(m_list);
    layout->addWidget(m_hint);

    connect(m_search, &QLineEdit::textChanged, this, [this] { applyFilter(); });
    connect(m_list, &QListWidget::itemChanged, this, &StockSemanticSelector::onItemChanged);
    connect(&LanguageManager::instance(), &LanguageManager::languageChanged, this, [this] { rebuild(); });
    rebuild();
}

void StockSemanticSelector::setClasses(const std::vector<std::pair<int, QString>> &classes) {
    m_classes.clear();
    for (const auto &[id, name] : classes) {
        if (id >= 0)
            m_classes[id] = name;
    }
    rebuild();
}

void StockSemanticSelector::setSelectedSlotClasses(const std::vector<std::vector<int>> &slotClasses) {
    m_selected = slotClasses;
    rebuild();
}

void StockSemanticSelector::setToggleCallback(ToggleCallback callback) { m_toggle = std::move(callback); }

void StockSemanticSelector::rebuild() {
    const QSignalBlocker blocker(m_list);
    m_rebuilding = true;
    setTitle(uiText("检测物体"));
    m_search->setPlaceholderText(uiText("搜索类别或 ID"));

    const std::vector<ClassChoiceRow> rows = classChoiceRows(m_classes, m_selected, uiText("未知类别"));
    m_list->clear();
    const int slotCount = static_cast<int>(m_selected.size());
    for (const ClassChoiceRow &row : rows) {
        auto *item = new QListWidgetItem(row.text, m_list);
        item->setData(Qt::UserRole, row.id);
        item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsAutoTristate);
        item->setCheckState(row.state);
    }

    const bool hasEntries = !rows.empty();
    m_list->setEnabled(slotCount > 0);
    m_list->setVisible(hasEntries);
    m_search->setVisible(hasEntries);
    // Three rows give 28 * 3 + 8 = 92 pixels; from five rows (148) the cap of 145 applies.
    m_list->setFixedHeight(std::min(kRowHeight * static_cast<int>(rows.size()) + 8, kListMaxHeight));
    m_hint->setText(hasEntries ? translatePlural(QStringLiteral("已选 %n 个语义库位；可批量设置检测物体。"), slotCount)
                               : uiText("模型未返回类别，请到参数配置上传模型并获取全局配置。"));
    // The new items start visible, so a search text still in the box has to be applied again.
    applyFilter();
    m_rebuilding = false;
}

void StockSemanticSelector::applyFilter() {
    const QString needle = m_search->text().trimmed();
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem *item = m_list->item(row);
        // The item text includes the id, so typing 12 finds class 12 and also 112.
        item->setHidden(!needle.isEmpty() && !item->text().contains(needle, Qt::CaseInsensitive));
    }
}

void StockSemanticSelector::onItemChanged(QListWidgetItem *item) {
    if (m_rebuilding || !m_toggle || !item)
        return;
    // The item must not be used after this call: an owner that answers with
    // setSelectedSlotClasses() makes rebuild() delete it.
    m_toggle(item->data(Qt::UserRole).toInt(), item->checkState() == Qt::Checked);
}

} // namespace rq6ui
