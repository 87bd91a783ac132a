#pragma once

#include <QString>
#include <QWidget>

#include <functional>

// Stands in for the storage-slot monitor until the real one joins: the 3D or 2D flag and the slot-selection
// callback that the window hands it.
class StockMonitorWidget : public QWidget {
    Q_OBJECT

public:
    explicit StockMonitorWidget(bool twoDimensional, QWidget *parent = nullptr);

    void setSlotSelectedCallback(std::function<void(const QString &slotId)> callback) {
        slotSelected = std::move(callback);
    }
    bool isTwoDimensional() const { return twoD; }

private:
    bool twoD;
    std::function<void(const QString &)> slotSelected;
};
