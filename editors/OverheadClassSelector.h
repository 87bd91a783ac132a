/*
 * Puts a StockSemanticSelector behind the OverheadClassPanel interface, with a forward declaration
 * in place of its header.
 */
#pragma once

// The detection-class selector as the top-view dialog embeds it.

#include "editors/OverheadEditorParts.h"

namespace rq6ui {
class StockSemanticSelector;
}

class OverheadClassSelector : public OverheadClassPanel {
public:
    explicit OverheadClassSelector(QWidget *parent);

    QWidget *widget() override;
    void setClasses(const QList<QPair<int, QString>> &classes) override;
    void setSelectedSlotClasses(const std::vector<std::vector<int>> &slotClasses) override;
    void setToggleCallback(std::function<void(int classId, bool checked)> callback) override;
    void rebuild() override;

    rq6ui::StockSemanticSelector *selector() const { return m_selector; }

private:
    // Not deleted by this class; the widget is constructed with the parent given to the
    // constructor.
    rq6ui::StockSemanticSelector *m_selector;
};
