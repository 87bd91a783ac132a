/*
 * Four views, two for images and two for point clouds, are built once and then only shown, hidden
 * and moved between parents. Enabling or disabling one rebuilds the layout: a placeholder for
 * none, the whole area for one, a single splitter for two, and two rows for three or four. Images
 * reach a view only while it is enabled, whereas render settings go to the cloud engines whether
 * shown or not. The bar on top names the engine and offers a camera selector that follows arriving
 * cameras until the user picks one.
 */
#include "live/StreamDisplayPanel.h"

#include "app/i18n/LanguageManager.h"
#include "app/widgets/ElidingLabel.h"
#include "live/ZoomableImageView.h"
#include "live/render/CloudEngineInterface.h"
#include "live/render/RenderSettings.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Indexed by view number. The constructor relies on the order: 0 and 1 become image views, 2 and 3
// cloud views.
const char *const kViewTitles[4] = {"普通 RGB", "结果 RGB", "深度点云", "结果点云"};

QString engineLabelText() {
    return LanguageManager::translate(QStringLiteral("当前: %1"))
        .arg(LanguageManager::translate(cloudEngineKindName(currentCloudEngineKind())));
}

QString cameraText(int camera) { return LanguageManager::translate(QStringLiteral("相机 %1")).arg(camera); }

QSplitter *makeSplitter(Qt::Orientation orientation, QWidget *parent) {
    auto *splitter = new QSplitter(orientation, parent);
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(8);
    splitter->setOpaqueResize(true);
    return splitter;
}

} // namespace

// Gives each child the same size, and the same stretch so that later resizing keeps them equal. An
// empty splitter is left alone, which also avoids dividing by zero.
void equalizeSplitter(QSplitter *splitter) {
    const int count = splitter->count();
    if (count == 0) return;
    const int length = splitter->orientation() == Qt::Horizontal ? splitter->width() : splitter->height();
    // Before the first layout the length may be 0; raising it to the count makes each share at
    // least 1. A width of 1000 with two children gives 500 each. Qt spreads the remaining
    // difference, such as the handles, by these relative sizes.
    const int share = std::max(std::max(length, count) / count, 1);
    QList<int> sizes;
    for (int i = 0; i < count; ++i) sizes << share;
    splitter->setSizes(sizes);
    for (int i = 0; i < count; ++i) splitter->setStretchFactor(i, 1);
}

StreamDisplayPanel::StreamDisplayPanel(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("streamDisplayPanel"));
    setStyleSheet(QStringLiteral(
        "QWidget#streamDisplayPanel{background:rgb(71,78,94);}QGroupBox{color:#e8edf7;border:1px solid #6f7888;"
        "margin-top:18px;}QGroupBox::title{subcontrol-origin:margin;left:8px;padding:0 4px;}"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Must run before the end of the constructor, which writes to the engine label created in
    // here.
    layout->addWidget(buildEngineBar());

    m_container = new QWidget(this);
    layout->addWidget(m_container, 1);
    m_grid = new QGridLayout(m_container);
    m_grid->setContentsMargins(6, 6, 6, 6);
    m_grid->setSpacing(0);
    m_grid->setRowStretch(0, 1);
    m_grid->setColumnStretch(0, 1);

    m_placeholder = new QLabel(LanguageManager::translate(QStringLiteral("勾选上方显示项后加载窗口")), m_container);
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setStyleSheet(QStringLiteral("color:#d7dee8;background:#20242c;"));
    m_placeholder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_grid->addWidget(m_placeholder, 0, 0);

    m_outer = makeSplitter(Qt::Vertical, m_container);
    m_upper = makeSplitter(Qt::Horizontal, m_outer);
    m_lower = makeSplitter(Qt::Horizontal, m_outer);
    m_outer->addWidget(m_upper);
    m_outer->addWidget(m_lower);
    m_outer->setStretchFactor(0, 1);
    m_outer->setStretchFactor(1, 1);
    // Shares grid cell (0, 0) with the placeholder, so at most one of them may be visible at a
    // time; `relayoutViews` sees to that.
    m_grid->addWidget(m_outer, 0, 0);
    m_outer->hide();

    for (int i = 0; i < 4; ++i) {
        StreamView &view = m_views[std::size_t(i)];
        view.box = new QGroupBox(QString::fromUtf8(kViewTitles[i]), m_container);
        // The boxes start hidden as direct children of the container, the same parking place that
        // `relayoutViews` uses for disabled views.
        view.box->hide();
        view.box->setMinimumSize(160, 120);
        view.box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        auto *boxLayout = new QVBoxLayout(view.box);
        boxLayout->setContentsMargins(4, 4, 4, 4);
        QWidget *content = nullptr;
        if (i < 2) {
            view.imageView = new ZoomableImageView(view.box);
            view.imageView->setText(LanguageManager::translate(QStringLiteral("等待数据")));
            view.imageView->setAlignment(Qt::AlignCenter);
            view.imageView->setStyleSheet(QStringLiteral("background:#20242c;color:#d7dee8;"));
            view.imageView->setToolTip(LanguageManager::translate(QStringLiteral("滚轮缩放 · 拖拽平移 · 双击复位")));
            content = view.imageView;
        } else {
            // The engine supplies its own widget. Both are kept, the widget for the layout and the
            // engine for settings and for callers of `cloudEngine`.
            view.engine = createCloudEngine(view.box);
            view.engineWidget = view.engine->widget();
            content = view.engineWidget;
        }
        content->setMinimumSize(160, 120);
        content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // Above the view rather than over it: a cloud view draws its Front/Side/Top/Reset buttons in its top right
        // corner, and a note laid over them would hide the controls of the very view it speaks of.
        view.notice = new QLabel(view.box);
        view.notice->setObjectName(QStringLiteral("streamViewNotice%1").arg(i));
        view.notice->setProperty("rq6_i18n_ignore", true);
        view.notice->setStyleSheet(QStringLiteral(
            "background:rgba(120,53,15,220);color:#fde68a;border-radius:4px;padding:2px 6px;"));
        view.notice->hide();
        boxLayout->addWidget(view.notice, 0, Qt::AlignRight);
        boxLayout->addWidget(content, 1);
    }
    m_engineLabel->setFullText(engineLabelText());
}

QWidget *StreamDisplayPanel::buildEngineBar() {
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("streamEngineBar"));
    bar->setStyleSheet(QStringLiteral(
        "QWidget#streamEngineBar{background:rgb(56,62,76);}QWidget#streamEngineBar QLabel{color:#e8edf7;}"));
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(8, 3, 8, 3);
    layout->setSpacing(8);

    layout->addWidget(new QLabel(LanguageManager::translate(QStringLiteral("3D 渲染引擎:")), bar));
    m_engineLabel = new rq6ui::ElidingLabel(QString(), bar);
    // Its whole width when there is room (the stretch after it would take all of an ignored width), shrinking to
    // nothing when there is none.
    m_engineLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_engineLabel->setStyleSheet(QStringLiteral("color:#9fd0ff;"));
    m_engineLabel->setProperty("rq6_i18n_ignore", true);
    layout->addWidget(m_engineLabel);
    m_rgbCameraLabel = new QLabel(LanguageManager::translate(QStringLiteral("RGB 显示相机:")), bar);
    layout->addWidget(m_rgbCameraLabel);
    m_rgbCameraSelector = new QComboBox(bar);
    m_rgbCameraSelector->setProperty("rq6_i18n_ignore", true);
    // Sized again whenever the cameras change: the list is empty when the bar is first shown.
    m_rgbCameraSelector->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_rgbCameraSelector->setStyleSheet(QStringLiteral(
        "QComboBox{background:#262c39;color:#e8edf7;border:1px solid #596579;border-radius:4px;padding:3px 8px;}"
        "QComboBox:hover{border-color:#7aa7d8;}QComboBox:focus{border-color:#4f8dcc;}"
        "QComboBox QAbstractItemView{background:#262c39;color:#e8edf7;selection-background-color:#385878;"
        "selection-color:#ffffff;}"));
    m_rgbCameraSelector->setToolTip(LanguageManager::translate(
        QStringLiteral("一台虚拟相机挂多台真实相机时,这里选定显示哪台相机的 RGB 画面。\n"
                       "默认显示相机 0；深度点云不受此限制，各相机按各自外参拼接显示。")));
    layout->addWidget(m_rgbCameraSelector);
    layout->addStretch();
    m_rgbCameraLabel->hide();
    m_rgbCameraSelector->hide();

    // A cleared selection (index -1) is announced as camera 0. Code that changes the list blocks
    // the selector's signals, so this signal from here means a change the panel did not make
    // itself.
    connect(m_rgbCameraSelector, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int item) { emit rgbCameraSelectionChanged(item < 0 ? 0 : cameraIndexAt(item)); });
    // `activated` comes from user interaction only, not from `setCurrentIndex`, and also when the
    // current item is picked again. Confirming the default thus pins it as well.
    connect(m_rgbCameraSelector, qOverload<int>(&QComboBox::activated), this,
            [this](int) { m_userChoseRgbCamera = true; });
    connect(&LanguageManager::instance(), &LanguageManager::languageChanged, this, [this] { retranslate(); });
    return bar;
}

// These texts are composed with a value, so they are built anew from the engine kind and from the
// camera number stored in each item.
void StreamDisplayPanel::retranslate() {
    m_engineLabel->setFullText(engineLabelText());
    const QSignalBlocker blocker(m_rgbCameraSelector);
    for (int i = 0; i < m_rgbCameraSelector->count(); ++i) m_rgbCameraSelector->setItemText(i, cameraText(cameraIndexAt(i)));
}

// An empty text hides the notice, so no empty coloured strip remains above the view.
void StreamDisplayPanel::setViewNotice(int view, const QString &text) {
    if (!validView(view)) return;
    const StreamView &v = m_views[std::size_t(view)];
    // `isHidden` reads the label's own flag. `isVisible` would also be false while the box around
    // it is hidden, and the comparison would then fail for a disabled view.
    if (text == v.notice->text() && v.notice->isHidden() == text.isEmpty()) return;
    v.notice->setText(text);
    v.notice->setVisible(!text.isEmpty());
}

QString StreamDisplayPanel::viewNotice(int view) const {
    if (!validView(view)) return QString();
    const StreamView &v = m_views[std::size_t(view)];
    return v.notice->isHidden() ? QString() : v.notice->text();
}

// The camera number lives in the item data. It differs from the item index as soon as numbers are
// missing: with cameras 0 and 3, item 1 is camera 3.
int StreamDisplayPanel::cameraIndexAt(int item) const { return m_rgbCameraSelector->itemData(item).toInt(); }

// The panel keeps using the engine it returns, so callers must not delete it.
CloudEngineInterface *StreamDisplayPanel::cloudEngine(int view) const {
    return validView(view) ? m_views[std::size_t(view)].engine : nullptr;
}

ZoomableImageView *StreamDisplayPanel::imageView(int view) const {
    return validView(view) ? m_views[std::size_t(view)].imageView : nullptr;
}

bool StreamDisplayPanel::isViewEnabled(int view) const {
    return validView(view) && m_views[std::size_t(view)].enabled;
}

void StreamDisplayPanel::setViewEnabled(int view, bool on) {
    // An unchanged state returns early, since a relayout would reset splitter positions the user
    // has dragged.
    if (!validView(view) || m_views[std::size_t(view)].enabled == on) return;
    m_views[std::size_t(view)].enabled = on;
    relayoutViews();
}

// Images for a disabled or cloud view are dropped, not kept for later, so a view enabled
// afterwards waits for the next image. A null image leaves the last one standing, and an empty
// tooltip leaves the previous tooltip.
void StreamDisplayPanel::setViewImage(int view, const QImage &image, const QString &tooltip) {
    if (!isViewEnabled(view) || image.isNull()) return;
    ZoomableImageView *target = m_views[std::size_t(view)].imageView;
    if (!target) return;
    if (!tooltip.isEmpty()) target->setToolTip(tooltip);
    target->setImage(image);
}

int StreamDisplayPanel::pointSize() const { return renderPointSize(); }

int StreamDisplayPanel::downsampleLeafSize() const { return renderDownsampleLeafSize(); }

// The value is read back from the settings rather than taken from the argument, so the engines
// show what the settings hold. They are updated even when the result is false.
bool StreamDisplayPanel::setPointSize(int pixels, rq6ui::SaveFailure *notKept) {
    const bool kept = setRenderPointSize(pixels, notKept);
    const float stored = float(renderPointSize());
    for (const StreamView &view : m_views)
        if (view.engine) view.engine->setPointSize(stored);
    return kept;
}

bool StreamDisplayPanel::setDownsampleLeafSize(int millimetres, rq6ui::SaveFailure *notKept) {
    const bool kept = setRenderDownsampleLeafSize(millimetres, notKept);
    const int stored = renderDownsampleLeafSize();
    for (const StreamView &view : m_views)
        if (view.engine) view.engine->setDownsampleLeafSize(stored);
    return kept;
}

// Makes sure the camera is listed and, until the user has chosen, keeps camera 0 selected or else
// the lowest number. Calling it again for a listed camera adds nothing, and a negative number is
// ignored.
void StreamDisplayPanel::ensureRgbCameraOption(int camera) {
    if (camera < 0) return;
    QComboBox *selector = m_rgbCameraSelector;
    const int currentItem = selector->currentIndex();
    // Read before the insertion, because inserting can move the current index or, in an empty
    // list, select the new item.
    const int previous = currentItem < 0 ? -1 : cameraIndexAt(currentItem);

    if (selector->findData(camera) < 0) {
        // Keeps the numbers ascending: camera 3 goes into 0, 2, 5 at index 2. Without a larger
        // number it goes to the end.
        int at = selector->count();
        for (int i = 0; i < selector->count(); ++i)
            if (cameraIndexAt(i) > camera) {
                at = i;
                break;
            }
        // Inserting may change the current index by itself, which would announce a camera before
        // the selection below is settled.
        const QSignalBlocker blocker(selector);
        selector->insertItem(at, cameraText(camera), camera);
    }

    if (!m_userChoseRgbCamera && selector->count() > 0) {
        const int zero = selector->findData(0);
        // The list is sorted, so item 0 is the lowest camera when camera 0 is missing.
        const int target = zero >= 0 ? zero : 0;
        if (target != selector->currentIndex()) {
            const QSignalBlocker blocker(selector);
            selector->setCurrentIndex(target);
        }
        const int targetCamera = cameraIndexAt(target);
        // Announced on the next turn of the event loop, so that a burst of new cameras ends in one signal.
        if (previous == -1 || targetCamera != previous) {
            // The camera is captured and compared again later. If camera 2 arrives and then camera
            // 0 in the same burst, the first call finds 0 selected and stays silent, and the
            // second announces 0. A user choice or a cleared list in between also silences it.
            QTimer::singleShot(0, this, [this, targetCamera] {
                if (m_userChoseRgbCamera || m_rgbCameraSelector->currentIndex() < 0) return;
                if (cameraIndexAt(m_rgbCameraSelector->currentIndex()) == targetCamera)
                    emit rgbCameraSelectionChanged(targetCamera);
            });
        }
    }
    // With a single camera there is nothing to choose, so the controls appear from the second one
    // on.
    const bool several = selector->count() > 1;
    m_rgbCameraLabel->setVisible(several);
    selector->setVisible(several);
}

// Forgets the user's choice along with the list, so the next cameras start from the default again.
// The clearing is silent; otherwise the index going to -1 would be announced as camera 0.
void StreamDisplayPanel::clearRgbCameraOptions() {
    m_userChoseRgbCamera = false;
    {
        const QSignalBlocker blocker(m_rgbCameraSelector);
        m_rgbCameraSelector->clear();
    }
    m_rgbCameraLabel->hide();
    m_rgbCameraSelector->hide();
}

// First takes each box out of its splitter, then builds the arrangement for the enabled count from
// that known state. The boxes and their contents survive, so a view keeps its image or cloud
// across layouts.
void StreamDisplayPanel::relayoutViews() {
    for (QSplitter *splitter : {m_upper, m_lower})
        while (splitter->count() > 0) {
            QWidget *w = splitter->widget(0);
            w->hide();
            w->setParent(m_container);
        }
    // Runs backwards because each removal shifts the later indices. The two row splitters stay;
    // what leaves here are boxes from a two-view layout. The loop after it empties the grid, where
    // deleting a layout item does not delete its widget.
    for (int i = m_outer->count() - 1; i >= 0; --i) {
        QWidget *w = m_outer->widget(i);
        if (w == m_upper || w == m_lower) continue;
        w->hide();
        w->setParent(m_container);
    }
    while (m_grid->count() > 0) delete m_grid->takeAt(0);

    // Filled in view order, which fixes the positions: with views 0, 2 and 3 enabled, 0 and 2
    // share the upper row and 3 has the lower one to itself.
    QList<QGroupBox *> boxes;
    for (StreamView &view : m_views) {
        if (view.enabled) {
            view.box->setMinimumSize(160, 120);
            view.box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            boxes << view.box;
        } else {
            view.box->hide();
            view.box->setParent(m_container);
        }
    }

    // The explicit `show` is needed because the boxes were hidden when they were taken out.
    const auto addShown = [](QSplitter *splitter, QWidget *w) {
        splitter->addWidget(w);
        splitter->setStretchFactor(splitter->indexOf(w), 1);
        w->show();
    };
    const int n = boxes.size();
    if (n == 0) {
        m_outer->hide();
        m_grid->addWidget(m_placeholder, 0, 0);
        m_placeholder->show();
    } else if (n == 1) {
        m_placeholder->hide();
        m_outer->hide();
        m_grid->addWidget(boxes[0], 0, 0);
        m_grid->setRowStretch(0, 1);
        m_grid->setColumnStretch(0, 1);
        boxes[0]->show();
    } else if (n == 2) {
        m_placeholder->hide();
        m_grid->addWidget(m_outer, 0, 0);
        m_outer->show();
        // Two boxes go straight into the outer splitter. The empty rows remain its children and
        // must be hidden, or they would take up space beside the boxes.
        m_upper->hide();
        m_lower->hide();
        m_outer->setOrientation(Qt::Horizontal);
        addShown(m_outer, boxes[0]);
        addShown(m_outer, boxes[1]);
    } else {
        m_placeholder->hide();
        m_grid->addWidget(m_outer, 0, 0);
        m_outer->show();
        // Undoes the horizontal setting that a two-view layout leaves behind.
        m_outer->setOrientation(Qt::Vertical);
        // Inserting a widget the splitter already holds moves it, so the rows end up as upper then
        // lower.
        m_outer->insertWidget(0, m_upper);
        m_outer->insertWidget(1, m_lower);
        m_outer->setStretchFactor(0, 1);
        m_outer->setStretchFactor(1, 1);
        m_upper->setOrientation(Qt::Horizontal);
        m_lower->setOrientation(Qt::Horizontal);
        m_upper->show();
        m_lower->show();
        addShown(m_upper, boxes[0]);
        addShown(m_upper, boxes[1]);
        // Puts one box into the lower row for three views and two for four.
        for (int i = 2; i < n; ++i) addShown(m_lower, boxes[i]);
    }

    if (n >= 2) {
        // Covers all arrangements: empty row splitters return at once. In the two-view case the
        // hidden rows are counted too, but the two boxes still get equal shares.
        const auto equalize = [this] {
            equalizeSplitter(m_upper);
            equalizeSplitter(m_lower);
            equalizeSplitter(m_outer);
        };
        equalize();
        // Once more when the new layout has its final size.
        QTimer::singleShot(0, this, equalize);
    }
}
