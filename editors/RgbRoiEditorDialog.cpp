/*
 * Shows an image on a zoomable canvas and lets the user draw, move, resize, name and delete
 * rectangles on it and tick classes for them. Canvas and dialog work on one shared region vector,
 * and the selection is a list of indexes into it whose last entry is the primary region. A change
 * from either side takes an undo snapshot first, alters the vector, then runs
 * syncFieldsFromSelection so the side panel follows. That sync writes into the same widgets that
 * report edits, so a flag and signal blockers keep it from being taken for user input. Accepting
 * checks every region again, and rejecting compares the regions with the copy taken when they were
 * set.
 */
#include "editors/RgbRoiEditorDialog.h"
#include "app/widgets/TypedNumber.h"

#include "app/i18n/LanguageManager.h"
#include "app/widgets/CheckableComboBox.h"
#include "app/widgets/MessageBoxes.h"
#include "editors/StockSemanticSelector.h"
#include "live/ResultReaders.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

namespace rq6ui {
namespace {

constexpr int kCornerGrab = 8;    // px from a corner that grabs it for a resize
constexpr int kDragThreshold = 4; // Manhattan px before a move or resize starts (and one undo step is taken)
// A smaller rectangle is refused by resize, by the pixel fields and on accept; a freshly drawn box
// has to meet a larger, image-relative minimum as well.
constexpr int kMinSide = 3;       // smallest rectangle side in image pixels

// addRegion indexes this with the region count modulo 4, so the number of colours and that 4 have
// to change together.
const QColor kPalette[] = {QColor(255, 120, 0), QColor(55, 218, 255), QColor(90, 210, 110), QColor(220, 90, 210)};

} // namespace

// The drawing surface. It edits the dialog's regions in place and tells the dialog through four notifications.
class RgbRoiCanvas : public QWidget {
public:
    // The mode set by a press lasts until the release. A press that only changes the selection
    // leaves None, so the moves that follow it do nothing.
    enum Mode { None = 0, Drawing = 1, Moving = 2, Resizing = 3, Panning = 4 };

    // The canvas keeps a bare pointer to the caller's vector. The dialog may assign new contents
    // to that vector, but the vector object itself has to stay where it is.
    explicit RgbRoiCanvas(std::vector<RgbRoiRegion> *regions, QWidget *parent) : QWidget(parent), m_regions(regions) {
        setObjectName(QStringLiteral("rgbRoiCanvas"));
        setMinimumSize(500, 350);
        setFocusPolicy(Qt::StrongFocus);
        setMouseTracking(true);
    }

    // Order matters here: the back entry is the primary region, whose corners can be grabbed and
    // whose values fill the side panel.
    std::vector<int> selection;
    bool addMode = false;
    std::function<void()> selectionChanged;
    // Called once per drag, before the first rectangle changes, so that the listener can still
    // save the old geometry.
    std::function<void()> editStarted;
    std::function<void()> geometryEdited;
    std::function<void(const QRect &)> rectangleDrawn;

    void setImage(const QImage &image) {
        m_image = image.convertToFormat(QImage::Format_RGB32);
        fitToView();
    }
    const QImage &image() const { return m_image; }

    void fitToView() {
        if (m_image.isNull()) return;
        // The smaller ratio makes both sides fit and leaves at least 8 px of margin all round. A
        // 1600 x 1200 image in an 816 x 616 widget gives min(600/1200, 800/1600) = 0.5 and an
        // offset of (8, 8).
        m_zoom = std::min(double(height() - 16) / m_image.height(), double(width() - 16) / m_image.width());
        m_offset = QPointF((width() - m_image.width() * m_zoom) / 2.0, (height() - m_image.height() * m_zoom) / 2.0);
        // Keeps the view refitting on each widget resize until a wheel zoom or a pan clears the
        // flag.
        m_fit = true;
        update();
    }

    // Points outside the image map to the nearest edge pixel, so a drag that leaves the image
    // follows its border. With offset 8 and zoom 0.5, widget x 10 gives (10 - 8) / 0.5 = pixel 4.
    // The inner max keeps the clamp bounds in order when there is no image and the width is 0.
    QPoint widgetToImage(const QPointF &p) const {
        const int x = int(std::floor((p.x() - m_offset.x()) / m_zoom));
        const int y = int(std::floor((p.y() - m_offset.y()) / m_zoom));
        return {std::clamp(x, 0, std::max(m_image.width() - 1, 0)), std::clamp(y, 0, std::max(m_image.height() - 1, 0))};
    }
    // The width of a QRect counts both edge pixels, so the result covers the last pixel in full:
    // pixels 10 to 19 at zoom 2 and offset 0 span 20 to 40.
    QRectF imageToWidget(const QRect &r) const {
        return {r.left() * m_zoom + m_offset.x(), r.top() * m_zoom + m_offset.y(), r.width() * m_zoom,
                r.height() * m_zoom};
    }
    // Half a pixel is added before scaling; without it the result would be the pixel's top-left
    // corner, where rounding can slip into the neighbour.
    QPointF pixelCentre(const QPoint &pixel) const {
        return {(pixel.x() + 0.5) * m_zoom + m_offset.x(), (pixel.y() + 0.5) * m_zoom + m_offset.y()};
    }
    double zoom() const { return m_zoom; }

protected:
    void resizeEvent(QResizeEvent *) override {
        if (m_fit) fitToView();
    }

    // The base class would pass a double click on to mousePressEvent; handling it here keeps the
    // second click from starting a drag or changing the selection.
    void mouseDoubleClickEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton) fitToView();
    }

    void wheelEvent(QWheelEvent *event) override {
        if (m_image.isNull()) return;
        const QPointF p = event->position();
        // One wheel notch is 120 units and scales by 1.15; the limits keep the zoom above zero,
        // which the divisions by it rely on.
        const double next = std::clamp(m_zoom * std::pow(1.15, event->angleDelta().y() / 120.0), 0.05, 20.0);
        // Keeps the image point under the cursor in place, and needs the old zoom, so it must run
        // before m_zoom is replaced. With the cursor at 100, offset 20 and zoom going from 1 to
        // 1.15, the offset becomes 100 - 80 * 1.15 = 8, and (100 - 8) / 1.15 is still image
        // position 80.
        m_offset = p - (p - m_offset) / m_zoom * next;
        m_zoom = next;
        m_fit = false;
        update();
        event->accept();
    }

    // Decides what the drag will do, in a fixed order: pan, resize at a corner of the primary
    // region, pick a region, draw a new one, or clear the selection.
    void mousePressEvent(QMouseEvent *event) override {
        // Only a missing image or regions reference stops a press: an empty list must still take its first region.
        if (m_image.isNull() || !m_regions) return;
        setFocus();
        m_pressPos = m_lastPos = event->pos();
        m_pressPixel = m_currentPixel = widgetToImage(event->pos());
        m_dragStarted = false;
        if (event->button() == Qt::RightButton || event->button() == Qt::MiddleButton) {
            m_mode = Panning;
            return;
        }
        if (event->button() != Qt::LeftButton) return;
        // Moves and resizes are computed from these saved rectangles, not from the last drawn
        // state. Rounding therefore does not add up, and a drag stopped at the border comes back
        // exactly when the pointer returns.
        m_rectsAtPress.clear();
        for (const RgbRoiRegion &region : *m_regions) m_rectsAtPress.push_back(region.rect);

        const int primary = selection.empty() ? -1 : selection.back();
        if (primary >= 0 && primary < int(m_regions->size())) {
            const QRectF r = imageToWidget((*m_regions)[primary].rect);
            // Clockwise from the top left; resizePrimary lists its anchors by the same index, so
            // both arrays have to keep matching orders.
            const QPointF corners[] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
            for (int i = 0; i < 4; ++i) {
                // Corners are tested before the region bodies because the grab circle reaches
                // outside the rectangle and may overlap another region.
                if (std::hypot(corners[i].x() - event->pos().x(), corners[i].y() - event->pos().y()) <= kCornerGrab) {
                    m_grabbedCorner = i;
                    m_mode = Resizing;
                    return;
                }
            }
        }

        int hit = -1;
        // Searches backwards because paintEvent draws later regions on top; where regions overlap,
        // the visible one is hit.
        for (int i = int(m_regions->size()) - 1; i >= 0; --i) {
            if (imageToWidget((*m_regions)[i].rect).contains(event->pos())) {
                hit = i;
                break;
            }
        }
        if (hit >= 0) {
            const auto at = std::find(selection.begin(), selection.end(), hit);
            if (event->modifiers() & Qt::ControlModifier) {
                // A Ctrl click toggles the region and starts no drag. A region added this way goes
                // to the back and so becomes the primary one.
                if (at != selection.end()) selection.erase(at);
                else selection.push_back(hit);
                m_mode = None;
            } else {
                if (at == selection.end()) selection = {hit};
                else {
                    // Pressing a region that is already selected keeps the group together for
                    // dragging and only makes this one primary: {0, 2, 3} pressed on 2 becomes {0,
                    // 3, 2}.
                    selection.erase(at);
                    selection.push_back(hit);
                }
                m_mode = Moving;
            }
        } else if (addMode && imageToWidget(QRect(QPoint(0, 0), m_image.size())).contains(event->pos())) {
            // Reached only when no region was hit, so a box cannot be started on top of an
            // existing one. The press has to lie on the image itself, as widgetToImage would
            // otherwise pull it to the border.
            m_mode = Drawing;
        } else {
            selection.clear();
            m_mode = None;
        }
        if (selectionChanged) selectionChanged();
        update();
    }

    void mouseMoveEvent(QMouseEvent *event) override {
        if (m_mode == Panning) {
            m_offset += event->pos() - m_lastPos;
            m_lastPos = event->pos();
            m_fit = false;
            update();
            return;
        }
        // Mouse tracking delivers moves with no button held as well; they end here.
        if (m_mode == None || !m_regions || m_image.isNull()) return;
        m_currentPixel = widgetToImage(event->pos());
        if ((m_mode == Moving || m_mode == Resizing) && !m_dragStarted) {
            // Once the drag has started this test is skipped, so returning close to the press
            // point still moves the region back. An offset of (2, 1) has length 3 and does
            // nothing, while (2, 2) starts the drag.
            if ((event->pos() - m_pressPos).manhattanLength() < kDragThreshold) return;
            // Has to come before the geometry changes below, because the dialog copies the regions
            // for undo inside this call.
            if (editStarted) editStarted();
            m_dragStarted = true;
        }
        if (m_mode == Moving) moveSelection();
        else if (m_mode == Resizing) resizePrimary();
        if ((m_mode == Moving || m_mode == Resizing) && geometryEdited) geometryEdited();
        update();
    }

    void mouseReleaseEvent(QMouseEvent *event) override {
        const int was = m_mode;
        // Cleared before the callback runs, so repaints and refreshes it causes no longer see a
        // box being drawn.
        m_mode = None;
        if (was == Drawing && rectangleDrawn && !m_image.isNull()) {
            const QPoint release = widgetToImage(event->pos());
            const QRect r = QRect(m_pressPixel, release).normalized() & QRect(QPoint(0, 0), m_image.size());
            // A new box needs at least 4 % of each image side, so that a slip of the mouse adds
            // nothing. For 1920 x 1080 that is 77 x 44 pixels; for a 50-pixel side 4 % is only 2,
            // and kMinSide raises it to 3.
            const int minW = std::max(kMinSide, int(std::ceil(0.04 * m_image.width())));
            const int minH = std::max(kMinSide, int(std::ceil(0.04 * m_image.height())));
            if (r.width() >= minW && r.height() >= minH &&
                (event->pos() - m_pressPos).manhattanLength() >= kDragThreshold)
                rectangleDrawn(r);
        }
        update();
    }

    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(QStringLiteral("#0f172a")));
        if (m_image.isNull()) return;
        p.drawImage(QRectF(m_offset, QSizeF(m_image.size()) * m_zoom), m_image);
        for (int i = 0; m_regions && i < int(m_regions->size()); ++i) {
            const RgbRoiRegion &region = (*m_regions)[i];
            const bool selected = std::find(selection.begin(), selection.end(), i) != selection.end();
            QColor blue(selected ? QStringLiteral("#60a5fa") : QStringLiteral("#3b82f6"));
            const QRectF r = imageToWidget(region.rect);
            QColor fill = blue;
            fill.setAlpha(selected ? 35 : 18);
            p.setPen(QPen(blue, selected ? 2 : 1));
            p.setBrush(fill);
            p.drawRect(r);
            const int advance = p.fontMetrics().horizontalAdvance(region.id);
            // The name tag sits 22 px above the box, but is held at the widget's top edge: a box
            // whose top is at 10 gets its tag at 0, overlapping the box.
            const QRectF tag(r.left(), std::max(r.top() - 22, 0.0), std::max(advance + 12, 50), 22);
            p.fillRect(tag, QColor(8, 15, 28, 215));
            p.drawText(tag.adjusted(5, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, region.id);
            if (selected) {
                for (const QPointF &c : {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()})
                    p.fillRect(QRectF(c.x() - 4, c.y() - 4, 8, 8), blue);
            }
        }
        if (m_mode == Drawing) {
            QPen pen(QColor(80, 190, 255), 2, Qt::DashLine);
            p.setPen(pen);
            p.setBrush(QColor(80, 190, 255, 35));
            // The preview uses the clamped pixel positions, so it stays on the image and snaps to
            // whole pixels as the final rectangle will.
            p.drawRect(imageToWidget(QRect(m_pressPixel, m_currentPixel).normalized()));
        }
    }

private:
    // Shifts the selected regions by one common offset, limited so that their joint bounding box
    // stays inside the image. Limiting each region by itself would change the distances between
    // them at the border.
    void moveSelection() {
        QRect united;
        for (int i : selection)
            if (i >= 0 && i < int(m_rectsAtPress.size())) united = united.united(m_rectsAtPress[i]);
        if (united.isNull()) return;
        QPoint d = m_currentPixel - m_pressPixel;
        // With an image 100 wide and a joint box from 10 to 29, a drag of +90 is cut to 100 - 1 -
        // 29 = 70 and ends at pixel 99; a drag of -50 is cut to -10.
        d.setX(std::max(std::min(d.x(), m_image.width() - 1 - united.right()), -united.left()));
        d.setY(std::max(std::min(d.y(), m_image.height() - 1 - united.bottom()), -united.top()));
        for (int i : selection)
            if (i >= 0 && i < int(m_rectsAtPress.size()) && i < int(m_regions->size()))
                (*m_regions)[i].rect = m_rectsAtPress[i].translated(d);
    }

    void resizePrimary() {
        const int primary = selection.empty() ? -1 : selection.back();
        if (primary < 0 || primary >= int(m_rectsAtPress.size()) || primary >= int(m_regions->size())) return;
        const QRect at = m_rectsAtPress[primary];
        // Each entry is the corner opposite the grabbed one and stays fixed. Dragging the top left
        // of a box from (10, 10) to (50, 40) to (20, 15) keeps (50, 40) and gives 31 x 26 pixels.
        // Dragging past the anchor flips the box instead of giving a negative size.
        const QPoint anchors[] = {at.bottomRight(), at.bottomLeft(), at.topLeft(), at.topRight()};
        const QRect r = QRect(anchors[m_grabbedCorner], m_currentPixel).normalized() &
                        QRect(QPoint(0, 0), m_image.size());
        // A result that is too small is dropped, so the region keeps its last valid shape while
        // the pointer is near the anchor.
        if (r.width() >= kMinSide && r.height() >= kMinSide) (*m_regions)[primary].rect = r;
    }

    std::vector<RgbRoiRegion> *m_regions = nullptr;
    QImage m_image;
    int m_mode = None;
    // The two Pos values are widget coordinates, for the drag threshold and panning; the two Pixel
    // values are clamped image coordinates, for geometry.
    QPoint m_pressPos, m_lastPos, m_pressPixel, m_currentPixel;
    // Widget position of the image's top-left corner; together with m_zoom it defines the whole
    // mapping between widget and image.
    QPointF m_offset{0, 0};
    double m_zoom = 1.0;
    bool m_fit = true;
    bool m_dragStarted = false;
    int m_grabbedCorner = 0;
    // Filled on each left press and indexed like the region vector, so it is valid only while that
    // list keeps its order.
    std::vector<QRect> m_rectsAtPress;
};

RgbRoiEditorDialog::RgbRoiEditorDialog(QWidget *parent) : QDialog(parent) {
    setModal(true);
    // 1180 x 780 would not fit a 768-pixel panel less its task bar.
    resize(1180, 700);
    setMinimumSize(850, 580);
    auto *root = new QVBoxLayout(this);
    m_topHint = new QLabel(this);
    m_topHint->setWordWrap(true);
    root->addWidget(m_topHint);

    auto *splitter = new QSplitter(this);
    m_canvas = new RgbRoiCanvas(&m_regions, splitter);
    auto *side = new QWidget(splitter);
    side->setMinimumWidth(290);
    side->setMaximumWidth(350);
    splitter->addWidget(m_canvas);
    splitter->addWidget(side);
    splitter->setStretchFactor(0, 1);
    splitter->setSizes({800, 320});
    root->addWidget(splitter, 1);

    auto *panel = new QVBoxLayout(side);
    m_slotLabel = new QLabel(side);
    panel->addWidget(m_slotLabel);
    m_slotSelect = new CheckableComboBox(side);
    m_slotSelect->setObjectName(QStringLiteral("rgbSlotSelect"));
    m_slotSelect->setMinimumHeight(34);
    m_slotSelect->allowEmptySelection = true;
    panel->addWidget(m_slotSelect);
    m_modeLabel = new QLabel(side);
    panel->addWidget(m_modeLabel);
    auto *modeRow = new QHBoxLayout;
    m_editMode = new QPushButton(side);
    m_editMode->setObjectName(QStringLiteral("rgbEditMode"));
    m_addMode = new QPushButton(side);
    m_addMode->setObjectName(QStringLiteral("rgbAddMode"));
    auto *modes = new QButtonGroup(this);
    for (QPushButton *b : {m_editMode, m_addMode}) {
        b->setCheckable(true);
        modes->addButton(b);
        modeRow->addWidget(b);
    }
    modes->setExclusive(true);
    m_editMode->setChecked(true);
    panel->addLayout(modeRow);
    m_modeHint = new QLabel(side);
    m_modeHint->setObjectName(QStringLiteral("rgbModeHint"));
    m_modeHint->setWordWrap(true);
    panel->addWidget(m_modeHint);
    m_regionList = new QListWidget(side);
    m_regionList->setObjectName(QStringLiteral("rgbRegions"));
    m_regionList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_regionList->hide();
    panel->addWidget(m_regionList);
    m_rename = new QPushButton(side);
    m_rename->setObjectName(QStringLiteral("rgbRename"));
    m_rename->hide();
    panel->addWidget(m_rename);
    auto *buttonRow = new QHBoxLayout;
    m_delete = new QPushButton(side);
    m_delete->setObjectName(QStringLiteral("rgbDelete"));
    m_undoButton = new QPushButton(side);
    m_undoButton->setObjectName(QStringLiteral("rgbUndo"));
    m_undoButton->setEnabled(false);
    buttonRow->addWidget(m_delete);
    buttonRow->addWidget(m_undoButton);
    panel->addLayout(buttonRow);
    m_idLabel = new QLabel(side);
    panel->addWidget(m_idLabel);
    m_slotId = new QLineEdit(side);
    m_slotId->setObjectName(QStringLiteral("rgbSlotId"));
    panel->addWidget(m_slotId);
    m_classes = new StockSemanticSelector(side);
    m_classes->hide();
    panel->addWidget(m_classes);
    auto *pixels = new QWidget(side);
    auto *pixelForm = new QFormLayout(pixels);
    // Pairs the address of each member pointer with its object name, so the one loop below can
    // both create the spin boxes and store them.
    const std::pair<QSpinBox **, const char *> spins[] = {
        {&m_minX, "rgbMinX"}, {&m_minY, "rgbMinY"}, {&m_maxX, "rgbMaxX"}, {&m_maxY, "rgbMaxY"}};
    const char *labels[] = {"Min X (px)", "Min Y (px)", "Max X (px)", "Max Y (px)"};
    for (int i = 0; i < 4; ++i) {
        QSpinBox *spin = new QSpinBox(pixels);
        spin->setObjectName(QString::fromLatin1(spins[i].second));
        // Reports a value only once typing is finished; otherwise every digit would reach
        // onPixelSpinChanged and could take an undo step of its own.
        spin->setKeyboardTracking(false);
        *spins[i].first = spin;
        pixelForm->addRow(QString::fromLatin1(labels[i]), spin);
        connect(spin, qOverload<int>(&QSpinBox::valueChanged), this, [this] { onPixelSpinChanged(); });
    }
    pixels->hide();
    panel->addWidget(pixels);
    panel->addStretch(1);
    m_sizeLabel = new QLabel(side);
    panel->addWidget(m_sizeLabel);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->setObjectName(QStringLiteral("rgbEditorButtons"));
    root->addWidget(m_buttons);
    // Return in the ID field finishes the ID, never the dialog.
    for (QPushButton *b : findChildren<QPushButton *>()) {
        // The loop has to follow the creation of all buttons, since findChildren returns only
        // those that exist by then.
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    connect(m_addMode, &QPushButton::toggled, this, [this](bool on) { onAddModeToggled(on); });
    m_slotSelect->setSelectionChangedCallback([this] { onSlotSelectorChanged(); });
    connect(m_slotId, &QLineEdit::editingFinished, this, [this] { onSlotIdEdited(); });
    connect(m_regionList, &QListWidget::itemSelectionChanged, this, [this] { onRegionListSelectionChanged(); });
    // Selection changes from the canvas run the full refresh, while geometry changes during a drag
    // update only the fields, as names and order stay the same.
    m_canvas->selectionChanged = [this] { refreshRegionList(); };
    m_canvas->editStarted = [this] { pushUndo(); };
    m_canvas->geometryEdited = [this] { syncFieldsFromSelection(); };
    m_canvas->rectangleDrawn = [this](const QRect &r) { addRegion(r); };
    connect(m_undoButton, &QPushButton::clicked, this, [this] { undo(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { deleteSelected(); });
    connect(m_rename, &QPushButton::clicked, this, [this] { renameSelected(); });
    m_classes->setToggleCallback([this](int id, bool checked) { applyClassToggle(id, checked); });
    connect(&LanguageManager::instance(), &LanguageManager::languageChanged, this, [this] { retranslate(); });
    connect(m_buttons, &QDialogButtonBox::accepted, this, [this] { acceptIfValid(); });
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *undoKey = new QShortcut(QKeySequence::Undo, this);
    connect(undoKey, &QShortcut::activated, this, [this] { undo(); });
    auto *deleteKey = new QShortcut(QKeySequence::Delete, this);
    connect(deleteKey, &QShortcut::activated, this, [this] { deleteSelected(); });

    showWarning = [this](const QString &title, const QString &text) { rq6ui::warningBox(this, title, text); };
    askText = [this](const QString &title, const QString &label, const QString &text) -> std::optional<QString> {
        // A cancelled prompt gives nullopt; an empty text confirmed with OK is still an answer,
        // and the ID check then refuses it.
        bool ok = false;
        const QString answer = QInputDialog::getText(this, title, label, QLineEdit::Normal, text, &ok);
        return ok ? std::optional<QString>(answer) : std::nullopt;
    };

    retranslate();
    // The edit button was checked before the toggled signal was connected, so the starting mode
    // and its hint have to be set by hand.
    onAddModeToggled(false);
    syncFieldsFromSelection();
}

RgbRoiEditorDialog::~RgbRoiEditorDialog() = default;

QWidget *RgbRoiEditorDialog::canvas() const { return m_canvas; }
std::vector<int> RgbRoiEditorDialog::selection() const { return m_canvas->selection; }
// Goes the opposite way to the canvas's widgetToImage: the result is the widget point in the
// middle of the pixel, rounded down to whole widget pixels.
QPoint RgbRoiEditorDialog::canvasPointOfPixel(const QPoint &pixel) const {
    const QPointF centre = m_canvas->pixelCentre(pixel);
    return {int(std::floor(centre.x())), int(std::floor(centre.y()))};
}

void RgbRoiEditorDialog::retranslate() {
    setWindowTitle(uiText("编辑 / 添加库位 · 语义（2D）"));
    m_topHint->setText(uiText("编辑已有用于选择、移动和缩放；连续添加用于在空白处画新框。滚轮缩放，右键平移，Ctrl 多选。"));
    m_slotLabel->setText(uiText("库位"));
    m_modeLabel->setText(uiText("操作模式"));
    m_idLabel->setText(uiText("库位 ID"));
    m_editMode->setText(uiText("编辑已有"));
    m_addMode->setText(uiText("连续添加"));
    m_rename->setText(uiText("重命名"));
    m_delete->setText(uiText("删除"));
    m_undoButton->setText(uiText("撤回"));
    m_slotId->setPlaceholderText(uiText("留空自动生成"));
    const QImage &image = m_canvas->image();
    if (!image.isNull())
        m_sizeLabel->setText(uiText("原图尺寸：%1 × %2 像素").arg(image.width()).arg(image.height()));
    m_buttons->button(QDialogButtonBox::Ok)->setText(uiText("确认修改"));
    m_buttons->button(QDialogButtonBox::Cancel)->setText(uiText("取消"));
    // The slot selector gets its translated placeholder only inside the sync, so a language change
    // has to run it too.
    if (!m_updatingFields) syncFieldsFromSelection();
}

// Also puts swapped corners in order. Without an image the bounds are empty and so is the result,
// which is why setRegions clips only once an image is there.
QRect RgbRoiEditorDialog::clippedToImage(const QRect &rect) const {
    const QImage &image = m_canvas->image();
    return rect.normalized() & QRect(0, 0, image.width(), image.height());
}

void RgbRoiEditorDialog::setImage(const QImage &image) {
    m_canvas->setImage(image);
    const QImage &shown = m_canvas->image();
    for (QSpinBox *spin : {m_minX, m_maxX}) {
        // Narrowing a range can change the value and emit valueChanged, which would write a
        // half-updated rectangle into the selected region.
        const QSignalBlocker blocker(spin);
        spin->setRange(0, std::max(shown.width() - 1, 0));
    }
    for (QSpinBox *spin : {m_minY, m_maxY}) {
        const QSignalBlocker blocker(spin);
        spin->setRange(0, std::max(shown.height() - 1, 0));
    }
    m_sizeLabel->setText(uiText("原图尺寸：%1 × %2 像素").arg(shown.width()).arg(shown.height()));
    // Regions may have been set before the image, or for a larger one. A region lying wholly
    // outside becomes empty here, and acceptIfValid then refuses it.
    for (RgbRoiRegion &region : m_regions) region.rect = clippedToImage(region.rect);
    m_canvas->fitToView();
    refreshRegionList();
}

// Starts a new editing session: the undo history is dropped and the current regions become the
// reference for unsaved changes. An empty list opens in add mode, so the first box can be drawn at
// once; otherwise the dialog opens in edit mode.
void RgbRoiEditorDialog::setRegions(const std::vector<RgbRoiRegion> &regions, const QString &selectId) {
    m_regions = regions;
    if (!m_canvas->image().isNull())
        for (RgbRoiRegion &region : m_regions) region.rect = clippedToImage(region.rect);
    // Copied after the clipping, so that fitting regions to the image does not count as an edit by
    // the user.
    m_openedRegions = m_regions;
    m_undo.clear();
    m_undoButton->setEnabled(false);
    m_canvas->selection.clear();
    if (!m_regions.empty()) {
        // The first region is selected when selectId matches none.
        int pick = 0;
        for (int i = 0; i < int(m_regions.size()); ++i)
            if (m_regions[i].id == selectId) pick = i;
        m_canvas->selection = {pick};
    }
    (m_regions.empty() ? m_addMode : m_editMode)->setChecked(true);
    refreshRegionList();
}

void RgbRoiEditorDialog::setTakenIds(const QStringList &ids) { m_takenIds = ids; }

// The class selector stays hidden until this call. The sync afterwards marks the classes of the
// selected regions in the new list.
void RgbRoiEditorDialog::setModelClasses(const std::vector<std::pair<int, QString>> &classes) {
    m_classes->setClasses(classes);
    m_classes->show();
    syncFieldsFromSelection();
}

// Callers renaming a region pass its own index, so that its present name does not count as a
// duplicate; -1 checks against all regions.
bool RgbRoiEditorDialog::isSlotIdValid(const QString &id, int ignoreIndex) const {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    if (!pattern.match(id).hasMatch()) return false;
    if (isResultMetaKey(id.toStdString())) return false;
    // Case counts in both duplicate checks, so A1 and a1 are two different IDs.
    if (m_takenIds.contains(id, Qt::CaseSensitive)) return false;
    for (int i = 0; i < int(m_regions.size()); ++i)
        if (i != ignoreIndex && m_regions[i].id == id) return false;
    return true;
}

// Takes the lowest free number, padded to two digits: with 01 and 03 in use it gives 02, and after
// 99 comes 100. Gaps left by deleted regions are filled again, and the result is empty if no
// number is free.
QString RgbRoiEditorDialog::generateSlotId() const {
    for (int i = 1; i <= 999999; ++i) {
        const QString candidate = QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
        if (isSlotIdValid(candidate, -1)) return candidate;
    }
    return {};
}

// Must be called before a change. The selection is stored with the regions because its indexes
// make sense only for that very list.
void RgbRoiEditorDialog::pushUndo() {
    m_undo.push_back({m_regions, m_canvas->selection});
    // Drops the oldest step, so the history never grows past kUndoDepth full copies of the region
    // list.
    if (int(m_undo.size()) > kUndoDepth) m_undo.erase(m_undo.begin());
    m_undoButton->setEnabled(true);
}

void RgbRoiEditorDialog::undo() {
    if (m_undo.empty()) return;
    m_regions = m_undo.back().regions;
    m_canvas->selection = m_undo.back().selection;
    m_undo.pop_back();
    m_undoButton->setEnabled(!m_undo.empty());
    refreshRegionList();
}

void RgbRoiEditorDialog::addRegion(const QRect &rect) {
    // The ID comes first so that a failure leaves neither a region nor an empty undo step behind.
    const QString id = generateSlotId();
    if (id.isEmpty()) return;
    pushUndo();
    // The colour follows from the count before adding, so the fifth region (count 4) starts again
    // with the first colour.
    const QColor colour = kPalette[m_regions.size() % 4];
    m_regions.push_back({id, QString(), rect, colour, {}});
    m_canvas->selection = {int(m_regions.size()) - 1};
    refreshRegionList();
}

void RgbRoiEditorDialog::deleteSelected() {
    std::vector<int> picked = m_canvas->selection;
    // The last region can never go: the slot kind needs something to stand on.
    if (picked.empty() || picked.size() >= m_regions.size()) return;
    pushUndo();
    // Erasing from the highest index down keeps the remaining indexes valid. For {1, 3}, removing
    // 1 first would shift the list, and index 3 would then hit the region that was at 4.
    std::sort(picked.begin(), picked.end(), std::greater<int>());
    picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
    for (int i : picked)
        if (i >= 0 && i < int(m_regions.size())) m_regions.erase(m_regions.begin() + i);
    m_canvas->selection.clear();
    if (!m_regions.empty()) m_canvas->selection = {0};
    refreshRegionList();
}

// Applies one tick to all selected regions as a single undo step; their other classes stay as they
// are.
void RgbRoiEditorDialog::applyClassToggle(int classId, bool checked) {
    pushUndo();
    for (int i : m_canvas->selection) {
        if (i < 0 || i >= int(m_regions.size())) continue;
        // The set makes repeated ticks harmless and writes the classes back sorted: {5, 2} with 3
        // added becomes {2, 3, 5}.
        std::set<int> ids(m_regions[i].classes.begin(), m_regions[i].classes.end());
        if (checked) ids.insert(classId);
        else ids.erase(classId);
        m_regions[i].classes.assign(ids.begin(), ids.end());
    }
    // Not from inside the selector's own item signal: the sync rebuilds its list.
    QTimer::singleShot(0, this, [this] { syncFieldsFromSelection(); });
}

// Rewrites the side panel from the regions and the selection, and is the last step of nearly every
// edit. It changes no region.
void RgbRoiEditorDialog::syncFieldsFromSelection() {
    // The setValue calls below emit valueChanged one field at a time; without the flag
    // onPixelSpinChanged would store a mix of new and old bounds and push undo steps.
    m_updatingFields = true;
    const std::vector<int> &sel = m_canvas->selection;
    const int primary = sel.empty() ? -1 : sel.back();
    const bool valid = primary >= 0 && primary < int(m_regions.size());
    // With several regions selected the fields show the primary one but are disabled, since an ID
    // or a pixel range can belong to one region only.
    const bool single = sel.size() == 1;
    for (QWidget *w : std::initializer_list<QWidget *>{m_minX, m_minY, m_maxX, m_maxY, m_rename, m_slotId})
        w->setEnabled(valid && single);
    // Text the user is still typing is left alone; the field catches up at the next sync without
    // focus.
    if (!m_slotId->hasFocus()) m_slotId->setText(valid ? m_regions[primary].id : QString());

    CheckableComboBox::Items items;
    std::vector<QString> checked;
    for (int i = 0; i < int(m_regions.size()); ++i) {
        items.emplace_back(m_regions[i].id, m_regions[i].id);
        if (std::find(sel.begin(), sel.end(), i) != sel.end()) checked.push_back(m_regions[i].id);
    }
    m_slotSelect->setItems(items, uiText("选择库位（可多选）"), checked, false);
    // Mirrors the check in deleteSelected, so the button is off whenever deleting would leave no
    // region.
    m_delete->setEnabled(valid && sel.size() < m_regions.size());
    if (valid) {
        const QRect &r = m_regions[primary].rect;
        m_minX->setValue(r.left());
        m_minY->setValue(r.top());
        m_maxX->setValue(r.right());
        m_maxY->setValue(r.bottom());
    }
    // Passes one class list per selected region, not a merged one, so the selector receives each
    // region's classes separately.
    std::vector<std::vector<int>> classes;
    for (int i : sel)
        if (i >= 0 && i < int(m_regions.size())) classes.push_back(m_regions[i].classes);
    m_classes->setSelectedSlotClasses(classes);
    m_updatingFields = false;
    m_canvas->update();
}

void RgbRoiEditorDialog::refreshRegionList() {
    {
        // Clearing and reselecting rows would otherwise call onRegionListSelectionChanged, which
        // would overwrite the canvas selection while it is being read here.
        const QSignalBlocker blocker(m_regionList);
        m_regionList->clear();
        for (const RgbRoiRegion &region : m_regions) {
            auto *item = new QListWidgetItem(region.id, m_regionList);
            item->setForeground(region.color);
        }
        for (int i : m_canvas->selection)
            if (QListWidgetItem *item = m_regionList->item(i)) item->setSelected(true);
        // NoUpdate moves only the current row; a plain call could reduce a multiple selection to
        // that row.
        if (!m_canvas->selection.empty())
            m_regionList->setCurrentRow(m_canvas->selection.back(), QItemSelectionModel::NoUpdate);
    }
    syncFieldsFromSelection();
}

// Finds the regions by ID and collects them in list order, so the primary region becomes the last
// one in the list, not the last one ticked.
void RgbRoiEditorDialog::onSlotSelectorChanged() {
    const std::vector<std::string> picked = m_slotSelect->selectedValues();
    std::vector<int> sel;
    for (int i = 0; i < int(m_regions.size()); ++i)
        if (std::find(picked.begin(), picked.end(), m_regions[i].id.toStdString()) != picked.end()) sel.push_back(i);
    m_canvas->selection = sel;
    refreshRegionList();
}

void RgbRoiEditorDialog::onRegionListSelectionChanged() {
    std::vector<int> sel;
    for (int i = 0; i < m_regionList->count(); ++i)
        if (m_regionList->item(i)->isSelected()) sel.push_back(i);
    m_canvas->selection = sel;
    // Only the fields are synced: the list already shows the new selection, and rebuilding it
    // inside its own signal is avoided.
    syncFieldsFromSelection();
}

void RgbRoiEditorDialog::onSlotIdEdited() {
    const std::vector<int> &sel = m_canvas->selection;
    if (sel.size() != 1 || sel[0] < 0 || sel[0] >= int(m_regions.size())) return;
    const int index = sel[0];
    QString text = m_slotId->text().trimmed();
    // Every region counts as taken here, including this one, so clearing the name of a lone region
    // 01 gives 02.
    if (text.isEmpty()) text = generateSlotId();
    // Leaving the field without a change ends here, with no undo step and no error text.
    if (text == m_regions[index].id) return;
    if (isSlotIdValid(text, index)) {
        pushUndo();
        m_regions[index].id = text;
        refreshRegionList();
    } else {
        m_modeHint->setText(uiText("库位 ID 无效、重复或使用了保留名。"));
        // A refused ID puts the old name back, and the message takes the place of the mode hint
        // instead of opening a box.
        m_slotId->setText(m_regions[index].id);
    }
}

void RgbRoiEditorDialog::renameSelected() {
    const int primary = m_canvas->selection.empty() ? -1 : m_canvas->selection.back();
    if (primary < 0 || primary >= int(m_regions.size())) return;
    const std::optional<QString> answer =
        askText(uiText("库位 ID"), uiText("请输入库位 ID（字母、数字、下划线或短横线）："), m_regions[primary].id);
    if (!answer) return;
    // Unlike the ID field, an empty answer is not replaced by a generated ID; it fails the check
    // below.
    const QString text = answer->trimmed();
    if (isSlotIdValid(text, primary)) {
        pushUndo();
        m_regions[primary].id = text;
        refreshRegionList();
    } else {
        showWarning(uiText("库位 ID 无效"), uiText("库位 ID 无效、重复或使用了保留名。"));
    }
}

void RgbRoiEditorDialog::onPixelSpinChanged() {
    if (m_updatingFields || m_canvas->selection.size() != 1) return;
    const int index = m_canvas->selection[0];
    if (index < 0 || index >= int(m_regions.size())) return;
    // Bounds entered the wrong way round are put in order, and the sync at the end shows the
    // ordered values.
    const QRect r = clippedToImage(QRect(QPoint(m_minX->value(), m_minY->value()),
                                         QPoint(m_maxX->value(), m_maxY->value())));
    // Both bounds are inclusive, so 10 to 12 is 3 wide and passes while 10 to 11 is refused. The
    // undo step comes after this test, so a refused value leaves none.
    if (r.width() < kMinSide || r.height() < kMinSide) return;
    pushUndo();
    m_regions[index].rect = r;
    syncFieldsFromSelection();
}

void RgbRoiEditorDialog::onAddModeToggled(bool on) {
    m_canvas->addMode = on;
    m_modeHint->setText(on ? uiText("在 RGB 中拖框添加。") : uiText("选择、移动或调整已有库位。"));
}

// Checks all regions, not just the selected one, as clipping to an image can shrink any of them
// below the minimum. The dialog stays open at the first failure; an empty list passes.
void RgbRoiEditorDialog::acceptIfValid() {
    for (int i = 0; i < int(m_regions.size()); ++i) {
        const QRect &r = m_regions[i].rect;
        if (!isSlotIdValid(m_regions[i].id, i) || r.width() < kMinSide || r.height() < kMinSide) {
            showWarning(uiText("区域无效"), uiText("库位 ID 或像素范围无效，请检查后重试。"));
            return;
        }
    }
    accept();
}

// Compares values with the opening state, so an edit that was undone does not count. Regions are
// compared by position, so a changed order does.
bool RgbRoiEditorDialog::hasUnsavedChanges() const {
    if (m_regions.size() != m_openedRegions.size()) return true;
    for (std::size_t i = 0; i < m_regions.size(); ++i) {
        const RgbRoiRegion &a = m_regions[i], &b = m_openedRegions[i];
        if (a.id != b.id || a.label != b.label || a.rect != b.rect || a.color != b.color || a.classes != b.classes)
            return true;
    }
    return false;
}

void RgbRoiEditorDialog::reject() {
    // Runs before the comparison because, with keyboard tracking off, a number still being typed
    // has not reached the regions yet.
    interpretTypedNumber(this);
    // The question is asked only when something changed and a handler is set; with no handler the
    // dialog closes at once.
    if (hasUnsavedChanges() && mayDiscardEdits && !mayDiscardEdits(this)) return;
    QDialog::reject();
}

void RgbRoiEditorDialog::keyPressEvent(QKeyEvent *event) {
    // QDialog would press its default button on Return, so the key is consumed here wherever the
    // focus is. Other keys go to the base class, where Escape still leads to reject.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (m_slotId->hasFocus()) emit m_slotId->editingFinished();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace rq6ui
