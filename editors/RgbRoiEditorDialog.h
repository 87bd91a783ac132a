#pragma once

#include <QColor>
#include <QDialog>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class CheckableComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QWidget;

namespace rq6ui {

class RgbRoiCanvas;
class StockSemanticSelector;

// One 2D slot as the editor edits it.
struct RgbRoiRegion {
    QString id;
    QString label;  // the ID the slot had when the editor opened, so the owner finds it after a rename
    QRect rect;     // image pixels, inclusive corners
    QColor color;
    std::vector<int> classes;
};

struct RgbRoiUndoSnapshot {
    std::vector<RgbRoiRegion> regions;
    std::vector<int> selection;
};

// The modal editor of the 2D storage slots on one colour image: select, move, resize, draw, rename, delete and
// classify rectangles, with undo. It never talks to a center; its owner takes regions() back on Accepted.
// GUI thread only.
class RgbRoiEditorDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kUndoDepth = 64;

    explicit RgbRoiEditorDialog(QWidget *parent = nullptr);
    ~RgbRoiEditorDialog() override;

    void setImage(const QImage &image);
    void setRegions(const std::vector<RgbRoiRegion> &regions, const QString &selectId);
    void setTakenIds(const QStringList &ids);
    void setModelClasses(const std::vector<std::pair<int, QString>> &classes);
    std::vector<RgbRoiRegion> regions() const { return m_regions; }

    bool isSlotIdValid(const QString &id, int ignoreIndex) const;
    QString generateSlotId() const;
    void pushUndo();
    void undo();
    void deleteSelected();
    void addRegion(const QRect &rect);
    void applyClassToggle(int classId, bool checked);

    std::vector<int> selection() const;
    // Where an image pixel's centre lies on the canvas, in canvas coordinates.
    QPoint canvasPointOfPixel(const QPoint &pixel) const;
    QWidget *canvas() const;

    // Regions changed since setRegions and not handed back by OK.
    bool hasUnsavedChanges() const;
    // Asked before Cancel, Escape or the close button throws such changes away; true closes. Unset: closes.
    std::function<bool(QWidget *dialog)> mayDiscardEdits;
    void reject() override;

    // The modal boxes, replaceable so that tests answer them; the defaults show the real ones.
    std::function<void(const QString &title, const QString &text)> showWarning;
    // The entered text, or nullopt when cancelled.
    std::function<std::optional<QString>(const QString &title, const QString &label, const QString &text)> askText;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void retranslate();
    void syncFieldsFromSelection();
    void refreshRegionList();
    void onSlotSelectorChanged();
    void onRegionListSelectionChanged();
    void onSlotIdEdited();
    void renameSelected();
    void onPixelSpinChanged();
    void onAddModeToggled(bool on);
    void acceptIfValid();
    QRect clippedToImage(const QRect &rect) const;

    std::vector<RgbRoiRegion> m_regions;
    std::vector<RgbRoiRegion> m_openedRegions;
    QStringList m_takenIds;
    bool m_updatingFields = false;
    std::vector<RgbRoiUndoSnapshot> m_undo;

    RgbRoiCanvas *m_canvas = nullptr;
    QLabel *m_topHint = nullptr;
    QLabel *m_slotLabel = nullptr;
    QLabel *m_modeLabel = nullptr;
    QLabel *m_idLabel = nullptr;
    QLabel *m_modeHint = nullptr;
    QLabel *m_sizeLabel = nullptr;
    CheckableComboBox *m_slotSelect = nullptr;
    QPushButton *m_editMode = nullptr;
    QPushButton *m_addMode = nullptr;
    QListWidget *m_regionList = nullptr;
    QPushButton *m_rename = nullptr;
    QPushButton *m_delete = nullptr;
    QPushButton *m_undoButton = nullptr;
    QLineEdit *m_slotId = nullptr;
    StockSemanticSelector *m_classes = nullptr;
    QSpinBox *m_minX = nullptr;
    QSpinBox *m_minY = nullptr;
    QSpinBox *m_maxX = nullptr;
    QSpinBox *m_maxY = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};

} // namespace rq6ui
