#pragma once

// The 2D surface of the top-view dialog: a top view of the cloud (x right, y up, mm) on which axis-aligned boxes are
// drawn, selected, moved, resized and deleted, with a right-button rubber band, middle-button pan, wheel zoom and a
// batch grid preview. It edits the dialog's box list in place through a pointer (it never owns it) and reports every
// change by signal; the dialog keeps its list, world boxes, undo and 3D editor in step. It changes only X and Y of a
// box. GUI thread only.
//
// The dialog configures the canvas by writing the public fields below directly (box list, taken names, points,
// creation, limit, new-box colour and Z range, batch settings); the canvas reads them when it paints or handles input.

#include "editors/OverheadRecords.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <cstddef>
#include <vector>

// Indices of the finite points, thinned to the first point of each leaf-sized voxel when leaf > 0, in point order.
std::vector<std::size_t> overheadVoxelSubset(const OverheadPointList &points, int leaf);
// The decimal text of the first number from max(start, 1) that is neither a box's name nor a taken name.
QString nextFreeBoxName(const std::vector<OverheadBox> &boxes, int start, const QStringList &takenNames);
// True when a box at another index than exceptIndex has exactly this name.
bool boxNameTaken(const std::vector<OverheadBox> &boxes, const QString &name, int exceptIndex);

// The point layer for one view: a background of (18, 20, 25) and one square of pointSize device pixels per listed
// point, where the point nearest to its own camera wins a pixel (the later one on a tie). view is the world window,
// plot the widget rectangle it is shown in; deviceSize and dpr give the image.
QImage renderOverheadPointLayer(const OverheadPointList &points, const std::vector<std::size_t> &indices,
                                const QRectF &view, const QRectF &plot, const QSize &deviceSize, qreal dpr,
                                int pointSize);

class OverheadCanvas : public QWidget {
    Q_OBJECT

public:
    enum DragMode {
        None = 0,
        CreateBox = 1,
        MoveBoxes = 2,
        ResizeBox = 3,
        RubberBand = 4,
        Pan = 5,
        DrawBatchRegion = 6,
        MoveBatchRegion = 7,
        ResizeBatchRegion = 8,
    };

    explicit OverheadCanvas(QWidget *parent = nullptr);

    void setTopView(const QImage &image, double xMin, double xMax, double yMin, double yMax);
    void setRenderSettings(int pointSize, int leaf);
    void rebuildDisplayIndices();
    void zoomIn();
    void zoomOut();
    void zoomAt(double factor, const QPointF &anchor);
    void resetView();
    void selectIndex(int index);
    void setSelection(const std::vector<int> &indices);
    void selectAll();
    void removeSelected();
    QVector<QRectF> batchCells() const;

    QRectF plotRect() const;
    QPointF widgetToWorld(const QPointF &p) const;
    QPointF worldToWidget(double x, double y) const;

    const std::vector<int> &currentSelection() const { return selection; }
    // The last selected index when it is a valid box index, else -1.
    int currentIndex() const;
    const std::vector<std::size_t> &displayedIndices() const { return displayIndices; }
    // The shown indices when they were thinned from exactly this list at this leaf, else null. The side profiles
    // draw from them instead of thinning the whole list again.
    const std::vector<std::size_t> *displayedIndicesFor(const OverheadPointsPtr &list, int leaf) const;
    int pointSizeSetting() const { return pointSize; }
    int leafSetting() const { return displayLeaf; }
    double viewXMinimum() const { return viewXMin; }
    double viewXMaximum() const { return viewXMax; }
    double viewYMinimum() const { return viewYMin; }
    double viewYMaximum() const { return viewYMax; }
    double dataXMinimum() const { return dataXMin; }
    double dataXMaximum() const { return dataXMax; }
    double dataYMinimum() const { return dataYMin; }
    double dataYMaximum() const { return dataYMax; }
    void setViewWindow(double xMin, double xMax, double yMin, double yMax);
    void resetDrag() { dragMode = None; }
    int currentDragMode() const { return dragMode; }

    // Fields the dialog sets directly.
    OverheadPointsPtr points;
    std::vector<OverheadBox> *boxes = nullptr;
    QStringList takenNames;
    int createEnabled = 0;
    int newBoxR = 255;
    int newBoxG = 120;
    int newBoxB = 0;
    double newBoxZMin = 0.0;
    double newBoxZMax = 0.0;
    int boxLimit = -1;
    bool batchActive = false;
    double batchXMin = 0.0;
    double batchXMax = 0.0;
    double batchYMin = 0.0;
    double batchYMax = 0.0;
    int batchRows = 1;
    int batchCols = 1;
    double batchSpacing = 0.0;

signals:
    void selectionChanged();
    void boxesModified();
    void geometryPreviewChanged();
    void boxGeometriesEdited(const QVector<int> &indices);
    void boxesInserted(int first, int count);
    void boxesRemoved(const QVector<int> &indices);
    void boxLimitReached(int maximum);
    void batchPreviewCanceled();
    void batchRegionChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void renderPointLayer();
    bool validIndex(int index) const;
    QRectF boxWidgetRect(double xMin, double xMax, double yMin, double yMax) const;
    QPointF cornerWidgetPoint(double xMin, double xMax, double yMin, double yMax, int corner) const;
    void pressBatch(const QPointF &pos);
    void pressLeft(QMouseEvent *event);
    void releaseLeft();
    void releaseRubberBand();
    bool isSelected(int index) const;
    void replaceSelection(std::vector<int> next);

    std::vector<std::size_t> displayIndices;
    // What displayIndices was thinned from; weak, so a replaced list is not kept alive by its old indices.
    std::weak_ptr<const OverheadPointList> indexedPoints;
    int indexedLeaf = -1;
    int pointSize = 2;
    int displayLeaf = 0;
    QImage renderCache;
    QRectF renderCacheView;
    QImage topViewImage;
    double dataXMin = 0.0, dataXMax = 1.0, dataYMin = 0.0, dataYMax = 1.0;
    double viewXMin = 0.0, viewXMax = 1.0, viewYMin = 0.0, viewYMax = 1.0;
    bool viewInitialised = false;
    std::vector<int> selection;
    int dragMode = None;
    QPointF pressPos;
    QPointF lastPanPos;
    QPointF pressWorld;
    QPointF lastDragWorld;
    OverheadBox pendingBox;
    int resizeIndex = -1;
    int resizeCorner = 0;
    QPointF rubberBandEnd;
    double batchSaved[4] = {0.0, 0.0, 0.0, 0.0};
};
