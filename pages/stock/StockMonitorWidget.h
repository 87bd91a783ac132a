#pragma once

// The operator's view of the storage-slot algorithm: one row per deployed slot with its occupancy, quality, detected
// classes, coverage, object count and a per-object detail row, and below it the model's class table. The 3D monitor
// shows the slots with a depth part and holds a nested 2D monitor for the semantic 2D slots. It never talks to a
// center: the window feeds it. The slot table is rebuilt only when its headers or slot IDs change; a refill with new
// statuses reuses its items and cell widgets, because it runs for every displayed storage result.

#include <QSet>
#include <QString>
#include <QWidget>

#include <nlohmann/json.hpp>

#include <functional>
#include <vector>

class QFrame;
class QLabel;
class QTableWidget;
class QToolButton;
class QVBoxLayout;

namespace rq6ui {
class LastResult;
}

struct StockSlotRow {
    QString id;
    int rule = 1;
    nlohmann::json status; // the slot's status object
};

class StockMonitorWidget : public QWidget {
    Q_OBJECT

public:
    explicit StockMonitorWidget(QWidget *parent = nullptr, bool is2D = false);

    void setSlots(std::vector<StockSlotRow> rows, bool volumeDetection, bool alignCheck, bool volumeMerge);
    void setCurrentSlot(const QString &id);
    QString currentSlotId() const { return currentSlot; }
    void refreshSlotTable();
    void refreshClassReference();
    // Shows the slots as the last result received, without their live colours, while `state` says it is no longer
    // current; the nested monitor follows the same state.
    void followLastResult(const rq6ui::LastResult *state);
    // Forgets the table layout, so that the next refill rebuilds the table (a language change does it through the
    // translated headers; measurements compare against it).
    void forgetTableLayout() { tableSignature.clear(); }

    bool isTwoDimensional() const { return is2D; }
    StockMonitorWidget *nestedMonitor() const { return nested; }
    QTableWidget *slotTable() const { return table; }
    QTableWidget *classTable() const { return classes; }
    const std::vector<StockSlotRow> &rows() const { return slotRows; }

    // Array of {"index", "name"} objects; the owner assigns it, then calls refreshClassReference.
    nlohmann::json modelClasses;
    std::function<void(const QString &id)> slotActivated;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Section {
        QFrame *frame = nullptr;
        QWidget *header = nullptr;
        QToolButton *toggle = nullptr;
        QWidget *content = nullptr;
    };
    Section addCollapsibleSection(QVBoxLayout *parentLayout, const QString &name, bool open);
    QTableWidget *styleStockTable(QWidget *content, const QString &name);
    // `tone`: muted, ok, bad or warn for a coloured tag; nullptr for a plain cell.
    void setTagCell(int row, int column, const QString &text, const char *tone);
    // The tone a tag takes: its own while the result is current, muted once it is only the last one received.
    const char *shownTone(const char *tone) const;
    void fillObjectCell(int row, int column, const StockSlotRow &slot);
    void fillDetailCells(int row, int column, const StockSlotRow &slot, bool any3D, bool qualityColumn);
    int slotRowHeight(int row, int objectColumn) const;
    void fitColumns(int objectColumn);
    void reselectCurrentSlot();
    void adjustSectionHeights();
    void onCellClicked(int row);
    void toggleSlotDetails();

    bool is2D = false;
    const rq6ui::LastResult *lastResult = nullptr;
    std::vector<StockSlotRow> slotRows;
    QString currentSlot;
    StockMonitorWidget *nested = nullptr;
    QSet<QString> expandedSlots;
    QString tableSignature;
    QString classSignature;
    bool volumeDetection = false;
    bool alignCheck = false;
    bool volumeMerge = false;
    bool resizeRefreshPending = false;

    QLabel *stateLabel = nullptr;
    QLabel *counterLabel = nullptr;
    Section slotSection;
    Section classSection;
    QTableWidget *table = nullptr;
    QTableWidget *classes = nullptr;
};
