/*
 * Forwards the dialog's class-panel calls to one StockSemanticSelector, which is created with the
 * caller's parent and handed out as the panel's widget. The calls pass straight through except
 * setClasses, which first copies the Qt list of id and name pairs into the std::vector that the
 * selector takes, keeping their order.
 */
#include "editors/OverheadClassSelector.h"

#include "editors/StockSemanticSelector.h"

OverheadClassSelector::OverheadClassSelector(QWidget *parent)
    : m_selector(new rq6ui::StockSemanticSelector(parent))
{
}

QWidget *OverheadClassSelector::widget()
{
    return m_selector;
}

void OverheadClassSelector::setClasses(const QList<QPair<int, QString>> &classes)
{
    std::vector<std::pair<int, QString>> pairs;
    pairs.reserve(static_cast<std::size_t>(classes.size()));
    for (const auto &entry : classes)
        pairs.emplace_back(entry.first, entry.second);
    m_selector->setClasses(pairs);
}

void OverheadClassSelector::setSelectedSlotClasses(const std::vector<std::vector<int>> &slotClasses)
{
    m_selector->setSelectedSlotClasses(slotClasses);
}

void OverheadClassSelector::setToggleCallback(std::function<void(int classId, bool checked)> callback)
{
    m_selector->setToggleCallback(std::move(callback));
}

void OverheadClassSelector::rebuild()
{
    m_selector->rebuild();
}
