// The camera table, the picture tiles, the detail tables, the merged preview, the more-actions menu, the language
// pass and the continuations of the background tasks.
#include "calibration/Rq6MultiCameraCalibrationDialog.h"

#include "calibration/CalibrationDialogWidgets.h"
#include "calibration/CalibrationPreview.h"

#include "app/i18n/BackendErrors.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/TextForms.h"
#include "live/render/CloudEngineInterface.h"

#include <algorithm>
#include <climits>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <QAction>
#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace rq6ui {

using calibui::setRole;
using calibui::tr8;

namespace {

QTableWidgetItem *textItem(const QString &text) { return new QTableWidgetItem(text); }


// A dash stands for a missing measure: NaN, infinity and negative values give it, while zero is a
// real reading and prints as 0.0. A value of 12.34 prints as 12.3.
QString oneDecimalOrDash(float value) {
    if (!std::isfinite(value) || value < 0.0f) return QStringLiteral("—");
    return QString::number(double(value), 'f', 1);
}

// Rewrites text, tip and colour of an existing state cell, so both the full table rebuild and the
// light refresh can use it. The point count fills the %n of readyTip; it is capped at INT_MAX
// because the plural lookup takes an int and a larger count could turn negative. Zero points
// covers a camera with no cloud, a null cloud and an empty one alike.
void setCloudState(QTableWidgetItem *item, std::size_t points, const char *readyTip) {
    if (points > 0) {
        item->setText(tr8("已就绪"));
        item->setToolTip(translatePlural(QString::fromUtf8(readyTip), int(std::min<std::size_t>(points, INT_MAX))));
        item->setForeground(QBrush(QColor(QStringLiteral("#4ade80"))));
    } else {
        item->setText(tr8("等待中"));
        item->setToolTip(tr8("相机已配置，但尚未收到深度点云"));
        item->setForeground(QBrush(QColor(QStringLiteral("#fbbf24"))));
    }
}

} // namespace

// ---- camera table ----

void Rq6MultiCameraCalibrationDialog::refreshCameraTable() {
    if (!cameraTable) return;
    // Filling cells, ticking boxes and selecting rows below would otherwise make the table emit
    // its change signals as if the user had acted.
    const QSignalBlocker blockTable(cameraTable);

    std::map<int, CameraEntry> collected;
    for (const auto &c : cameras) collected[c.index] = c;
    for (const auto &entry : latestClouds) {
        if (collected.count(entry.first)) continue;
        CameraEntry stand;
        stand.index = entry.first;
        stand.name = UiText{QStringLiteral("相机 #%1"), {QString::number(entry.first)}}.text();
        collected[entry.first] = stand;
    }
    std::map<int, QString> signatures;
    for (const auto &[index, camera] : collected) signatures[index] = cameraSignature(camera);
    // Has to run before the rows are built, since the check marks are read from
    // selection.shownCameras.
    updateDisplaySelection(selection, signatures);

    // Read before the combo is cleared, because clearing loses the current entry; it is looked up
    // again once the new entries are in.
    const QVariant reference = referenceCombo->currentData();
    cameraTable->setRowCount(int(collected.size()));
    {
        const QSignalBlocker blockCombo(referenceCombo);
        referenceCombo->clear();
    }
    int row = 0;
    for (const auto &[index, camera] : collected) {
        auto *show = new QTableWidgetItem();
        show->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        // The camera index travels with the row in columns 0 and 1, so a row can be mapped back to
        // its camera without relying on its position. refreshCloudStates reads it from column 1.
        show->setData(Qt::UserRole, index);
        show->setCheckState(selection.shownCameras.count(index) ? Qt::Checked : Qt::Unchecked);
        show->setToolTip(tr8("勾选后在相机画面中同时显示此路 RGB"));
        cameraTable->setItem(row, 0, show);
        auto *label = textItem(cameraLabel(index));
        label->setData(Qt::UserRole, index);
        label->setForeground(QBrush(QColor(cameraPaletteColor(index))));
        cameraTable->setItem(row, 1, label);
        const QString address = !camera.ip.isEmpty()       ? camera.ip
                                : !camera.detail.isEmpty() ? camera.detail
                                                           : QStringLiteral("—");
        cameraTable->setItem(row, 2, textItem(address));
        auto *state = textItem(QString());
        const auto cloud = latestClouds.find(index);
        const std::size_t points = cloud != latestClouds.end() && cloud->second ? cloud->second->size() : 0;
        setCloudState(state, points, "当前帧 %n 点");
        cameraTable->setItem(row, 3, state);
        {
            // The first entry added to an empty combo becomes current by itself, which would
            // announce a reference change that nobody made.
            const QSignalBlocker blockCombo(referenceCombo);
            referenceCombo->addItem(QStringLiteral("%1 · %2").arg(cameraLabel(index), camera.name), index);
        }
        if (index == focusedCamera) cameraTable->selectRow(row);
        ++row;
    }
    // With no current row, the first one is taken and focusedCamera follows it, so the highlight
    // and the focused index agree. An empty table leaves focusedCamera as it was.
    if (cameraTable->rowCount() > 0 && cameraTable->currentRow() < 0) {
        cameraTable->selectRow(0);
        if (QTableWidgetItem *item = cameraTable->item(0, 1)) focusedCamera = item->data(Qt::UserRole).toInt();
    }
    // Searched by camera index and not by position, since cameras may have come or gone. With
    // entries for cameras 0, 2 and 5 and a former reference of 5, keep is 2. If the camera is
    // gone, keep is -1 and the combo stays on its first entry.
    const int keep = reference.isValid() ? referenceCombo->findData(reference) : -1;
    if (keep >= 0) referenceCombo->setCurrentIndex(keep);
    calibui::fitColumnsToContents(cameraTable);
    refreshIntegrationStatus();
}

// Updates the state column in place and leaves rows, ticks and selection alone. It adds no rows: a
// camera that first appears in latestClouds gets its row from refreshCameraTable.
void Rq6MultiCameraCalibrationDialog::refreshCloudStates() {
    if (!cameraTable) return;
    for (int row = 0; row < cameraTable->rowCount(); ++row) {
        QTableWidgetItem *label = cameraTable->item(row, 1);
        QTableWidgetItem *state = cameraTable->item(row, 3);
        if (!label || !state) continue;
        const auto cloud = latestClouds.find(label->data(Qt::UserRole).toInt());
        setCloudState(state, cloud != latestClouds.end() && cloud->second ? cloud->second->size() : 0,
                      "最新点云 %n 点");
    }
    if (hintLabel)
        refreshGuidance();
    else
        refreshIntegrationStatus();
}

// ---- picture tiles ----

void Rq6MultiCameraCalibrationDialog::rebuildRgbTiles() {
    if (!cameraViewGrid) return;
    // A grid layout keeps its row and column count after its items are taken out, so old stretch
    // factors must be zeroed or emptied rows would still claim space when fewer tiles follow.
    for (int r = 0; r < cameraViewGrid->rowCount(); ++r) cameraViewGrid->setRowStretch(r, 0);
    for (int c = 0; c < cameraViewGrid->columnCount(); ++c) cameraViewGrid->setColumnStretch(c, 0);
    while (QLayoutItem *item = cameraViewGrid->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // deleteLater waits for the event loop, so the old tile is hidden at once to keep it
            // from showing beneath the new ones. takeAt hands over the layout item but not its
            // widget, hence the separate delete below.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // The map holds plain pointers to labels inside the tiles just scheduled for deletion, so it
    // must be emptied before anything draws into them.
    rgbTiles.clear();

    const std::vector<int> shown = shownCameraIndices();
    const int columns = shown.size() < 2 ? 1 : 2;
    QWidget *host = cameraViewGrid->parentWidget();
    int placed = 0;
    for (int index : shown) {
        const CameraEntry *camera = nullptr;
        for (const auto &c : cameras)
            if (c.index == index) camera = &c;
        // A shown index without a configured camera gets no tile. As placed counts just the tiles
        // really made, the skip leaves no hole in the grid.
        if (!camera) continue;
        const QString colour = cameraPaletteColor(index);
        auto *tile = new QFrame(host);
        tile->setObjectName(QStringLiteral("rgbTile%1").arg(index));
        tile->setFrameShape(QFrame::StyledPanel);
        tile->setStyleSheet(
            QStringLiteral("QFrame { border: 2px solid %1; border-radius: 4px; } QLabel { border: none; }").arg(colour));
        tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        auto *layout = new QVBoxLayout(tile);
        layout->setContentsMargins(6, 4, 6, 6);
        layout->setSpacing(2);
        auto *title = new QLabel(QStringLiteral("%1 · %2").arg(cameraLabel(index), camera->name), tile);
        title->setWordWrap(true);
        title->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(colour));
        layout->addWidget(title, 0);
        auto *picture = new QLabel(tr8("等待 RGB 帧…"), tile);
        picture->setObjectName(QStringLiteral("rgbPicture%1").arg(index));
        picture->setAlignment(Qt::AlignCenter);
        picture->setMinimumHeight(180);
        // The picture is scaled to the label: its own size must not hold the tile wide once it has come.
        picture->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        picture->setProperty("role", QStringLiteral("faint"));
        layout->addWidget(picture, 1);
        rgbTiles[index] = picture;
        // Fills row by row: with two columns the third tile has placed = 2 and lands in row 1,
        // column 0.
        cameraViewGrid->addWidget(tile, placed / columns, placed % columns);
        ++placed;
    }
    if (placed == 0) {
        auto *empty = new QLabel(cameras.empty() ? tr8("当前相机组没有可用相机。")
                                                 : tr8("请在左侧勾选需要显示的 RGB 画面。"),
                                 host);
        empty->setObjectName(QStringLiteral("rgbPlaceholder"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setProperty("role", QStringLiteral("faint"));
        cameraViewGrid->addWidget(empty, 0, 0);
    }
    // Rounds up to whole rows: three tiles in two columns give (3 + 1) / 2 = 2. The minimum of one
    // gives the placeholder a row to stretch in.
    const int rows = std::max(1, (placed + columns - 1) / columns);
    for (int r = 0; r < rows; ++r) cameraViewGrid->setRowStretch(r, 1);
    for (int c = 0; c < columns; ++c) cameraViewGrid->setColumnStretch(c, 1);
    refreshRgbTiles();
}

// Pulls the current frames and draws them into the existing tiles. The integration status is
// refreshed just when the set of cameras delivering a picture changes, not on each frame. Without
// a provider that set is emptied, and the tiles keep what they show.
void Rq6MultiCameraCalibrationDialog::refreshRgbTiles() {
    if (!rgbFrameProvider) {
        if (!camerasWithRgb.empty()) {
            camerasWithRgb.clear();
            refreshIntegrationStatus();
        }
        return;
    }
    const ImageMap images = rgbFrameProvider();
    // Collected from all delivered images, so a camera counts as having RGB even when its tile is
    // not shown.
    std::set<int> present;
    for (const auto &[index, image] : images)
        if (!image.isNull()) present.insert(index);
    for (const auto &[index, label] : rgbTiles) {
        if (!label) continue;
        const auto found = images.find(index);
        if (found == images.end() || found->second.isNull()) {
            label->clear();
            label->setText(tr8("等待相机画面…"));
            continue;
        }
        QSize target = label->size();
        // An empty label size would scale the picture to nothing, so a fixed box stands in. A 1920
        // × 1080 frame then becomes 220 wide and about 124 high.
        if (target.isEmpty()) target = QSize(220, 150);
        label->clear();
        label->setPixmap(QPixmap::fromImage(
            found->second.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    if (present != camerasWithRgb) {
        camerasWithRgb = std::move(present);
        refreshIntegrationStatus();
    }
}

// ---- detail tables ----

void Rq6MultiCameraCalibrationDialog::refreshCoverageTable() {
    if (!coverageTable) return;
    const auto &r = coverageReport;
    // The three groups share one table, written one after another with a single running row, so
    // this sum must match the loops below: 3 cameras, 2 edges and 1 suggestion make 6 rows.
    coverageTable->setRowCount(int(r.cameras.size() + r.edges.size() + r.suggestions.size()));
    int row = 0;
    for (const auto &c : r.cameras) {
        coverageTable->setItem(row, 0, textItem(QString::fromStdString(c.camera)));
        coverageTable->setItem(row, 1, textItem(c.connected ? tr8("已连通") : tr8("未连通")));
        coverageTable->setItem(row, 2, textItem(QString::number(c.usable_poses)));
        coverageTable->setItem(row++, 3,
                               textItem(c.connected ? tr8("属于最大共视分量") : tr8("需要补拍与主组共视姿态")));
    }
    for (const auto &e : r.edges) {
        coverageTable->setItem(row, 0, textItem(QString::fromStdString(e.cam_a) + QStringLiteral(" ↔ ") + QString::fromStdString(e.cam_b)));
        // One shared pose still counts as a weak edge; two are enough for a usable one.
        coverageTable->setItem(row, 1, textItem(e.shared_poses > 1 ? tr8("可用") : tr8("弱边")));
        coverageTable->setItem(row, 2, textItem(QString::number(e.shared_poses)));
        coverageTable->setItem(row++, 3, textItem(tr8("共视关系")));
    }
    for (const auto &s : r.suggestions) {
        coverageTable->setItem(row, 0, textItem(tr8("建议")));
        coverageTable->setItem(row, 1,
                               textItem(UiText{QStringLiteral("注意 %1"), {QString::number(s.error_code)}}.text()));
        coverageTable->setItem(row, 2, textItem(QStringLiteral("—")));
        coverageTable->setItem(row++, 3, textItem(localizeBackendError(QString::fromStdString(s.msg), Awaited::Nothing)));
    }
    renderCoverage();
}

void Rq6MultiCameraCalibrationDialog::refreshEdgeTable() {
    if (!edgeTable) return;
    const auto &edges = calibrationResult.edges;
    edgeTable->setRowCount(int(edges.size()));
    for (int row = 0; row < int(edges.size()); ++row) {
        const auto &e = edges[std::size_t(row)];
        edgeTable->setItem(row, 0, textItem(QString::fromStdString(e.cam_a) + QStringLiteral(" ↔ ") + QString::fromStdString(e.cam_b)));
        edgeTable->setItem(row, 1, textItem(QString::number(e.shared_poses)));
        edgeTable->setItem(row, 2, textItem(oneDecimalOrDash(e.pairwise_error_mm)));
        edgeTable->setItem(row, 3, textItem(oneDecimalOrDash(e.global_error_mm)));
        edgeTable->setItem(row, 4, textItem(e.suspect_bad ? tr8("疑似坏边") : tr8("正常")));
    }
}

// ---- merged preview ----

void Rq6MultiCameraCalibrationDialog::rebuildMergedPreview(bool resetView) {
    if (!engine) return;
    const CloudMap clouds = currentClouds();
    // Counts map entries, including those whose cloud is null or empty, so it can exceed the
    // number of cameras visible in the preview.
    previewCloudCount = clouds.size();
    const tarNel::ColorCloudPtr merged = mergedPreviewCloud(clouds, resultMatrices);
    const QString source = QStringLiteral("calibration_cloud_merged");
    // When nothing is left to draw, the earlier cloud is removed under the same name; otherwise
    // the old picture would stay on screen.
    if (merged->empty()) {
        engine->removeCloud(source, false);
    } else {
        engine->setCloud(merged, source);
    }
    engine->setOverlayText(resultMatrices.empty() ? tr8("原始点云 · 按索引分色") : tr8("标定结果预览 · 已应用返回矩阵"));
    if (resetView) engine->resetView();
    engine->refresh();
}

// ---- menu and language ----

void Rq6MultiCameraCalibrationDialog::updateMoreMenu() {
    const MoreMenuStates s = moreMenuStatesFor(facts());
    recheckAction->setEnabled(s.recheck);
    coverageAction->setEnabled(s.coverage);
    quickAlignAction->setEnabled(s.quickAlign);
    verifyAction->setEnabled(s.verify);
    viewMergedAction->setEnabled(s.viewMerged);
    deleteAction->setEnabled(s.remove);
}

// Table cells, tiles and overlay text are composed at run time from translated pieces, so they are
// built anew after the widget tree has been retranslated. The banner comes last because it copies
// the hint label, which should be read after refreshGuidance.
void Rq6MultiCameraCalibrationDialog::retranslateAll() {
    LanguageManager::retranslateTree(this);
    refreshCameraTable();
    refreshResultTable();
    refreshEdgeTable();
    refreshCoverageTable();
    refreshVerificationTable();
    refreshPoseTable();
    rebuildRgbTiles();
    applyAdvancedMode();
    renderCoverage();
    refreshGuidance();
    if (engine)
        engine->setOverlayText(resultMatrices.empty() ? tr8("原始点云 · 按索引分色") : tr8("标定结果预览 · 已应用返回矩阵"));
    if (bannerLabel && hintLabel) bannerLabel->setText(hintLabel->text());
}

} // namespace rq6ui
