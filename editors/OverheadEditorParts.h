#pragma once

// The two embedded editors of the top-view dialog, as the dialog uses them: the six-face 3D box editor and the
// detection-class list of storage slots. The dialog talks only to these interfaces; the application registers the
// real widgets once (setOverheadEditorParts), and tests hand in recording doubles.

#include "editors/OverheadRecords.h"

#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

// Six bounds in mm, in the editor's order.
struct OverheadEditorBox {
    double xMin = -500.0;
    double xMax = 500.0;
    double yMin = -500.0;
    double yMax = 500.0;
    double zMin = -500.0;
    double zMax = 500.0;
};

struct OverheadEditorPreview {
    OverheadEditorBox box;
    QString label;
    int r = 255;
    int g = 120;
    int b = 0;
};

class OverheadBoxEditor {
public:
    virtual ~OverheadBoxEditor() = default;
    // The widget to lay out; owned by the Qt parent given to the factory.
    virtual QWidget *widget() = 0;
    // The view points as an unorganised coloured cloud; may move the editor's own box to the cloud's fit box.
    virtual void setCloud(const OverheadPointsPtr &points) = 0;
    virtual void setBox(const OverheadEditorBox &box) = 0;
    virtual void setPointSize(int size) = 0;
    virtual void setDisplayLeafSize(int leaf) = 0;
    virtual void setHint(const QString &text) = 0;
    virtual void setCompactMode(bool compact) = 0;
    virtual void setBoxChangedCallback(std::function<void(const OverheadEditorBox &)> callback) = 0;
    virtual void setPreviewBoxes(const std::vector<OverheadEditorPreview> &boxes) = 0;
    virtual void setPreviewMode(bool on) = 0;
    // True while a face handle is being dragged.
    virtual bool isDragging() const = 0;
};

class OverheadClassPanel {
public:
    virtual ~OverheadClassPanel() = default;
    virtual QWidget *widget() = 0;
    virtual void setClasses(const QList<QPair<int, QString>> &classes) = 0;
    virtual void setSelectedSlotClasses(const std::vector<std::vector<int>> &slotClasses) = 0;
    virtual void setToggleCallback(std::function<void(int classId, bool checked)> callback) = 0;
    virtual void rebuild() = 0;
};

struct OverheadEditorParts {
    std::function<std::unique_ptr<OverheadBoxEditor>(QWidget *parent)> boxEditor;
    std::function<std::unique_ptr<OverheadClassPanel>(QWidget *parent)> classPanel;
};

// The parts every dialog built afterwards uses. Without a box editor factory the dialog embeds the six-face editor
// (OverheadDepthEditor), without a class panel factory the detection-class selector (OverheadClassSelector).
void setOverheadEditorParts(OverheadEditorParts parts);
const OverheadEditorParts &overheadEditorParts();
