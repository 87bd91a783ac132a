/*
 * Turns the text of a volume document into table rows with a limit hint and into coloured
 * wireframe boxes for the depth view, and writes table numbers in the chosen unit. Both views
 * parse the text, normalise a local copy and walk `regions` in the same key order, so a row's
 * swatch and its box share a colour. Filling and formatting are separate steps:
 * fillVolumeRegionTable stores raw millimetres without text, and formatVolumeTables has to run
 * afterwards to make them visible.
 */
#include "pages/stock/VolumeMonitor.h"

#include "app/i18n/LanguageManager.h"
#include "live/LiveViewState.h"
#include "live/render/CloudEngineInterface.h"
#include "outside/OutsideJson.h"
#include "pages/stock/VolumeDocument.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QTableWidget>

#include <algorithm>
#include <cmath>

namespace rq6ui {
namespace {

using json = nlohmann::json;

// The column count comes first because the labels and section 0 need existing columns. Stretching
// column 0 has to follow the call that fits all sections to their contents, which would otherwise
// overwrite it.
void setupHeader(QTableWidget *table, const QStringList &labels) {
    table->setColumnCount(labels.size());
    table->setHorizontalHeaderLabels(labels);
    QHeaderView *header = table->horizontalHeader();
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setTextElideMode(Qt::ElideNone);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    table->setTextElideMode(Qt::ElideNone);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
}

// Builds the text from the raw number in the user role, not from the shown text, so switching
// units back and forth adds up no rounding error. Cells without such a number keep their text.
void formatColumns(QTableWidget *table, int firstColumn, int lastColumn, const std::function<QString(int, double)> &text) {
    for (int row = 0; row < table->rowCount(); ++row)
        for (int column = firstColumn; column <= lastColumn && column < table->columnCount(); ++column) {
            QTableWidgetItem *item = table->item(row, column);
            if (!item) continue;
            const QVariant value = item->data(Qt::UserRole);
            if (!value.isValid()) continue;
            item->setText(text(column, value.toDouble()));
        }
}

} // namespace

WireframeColour volumeRegionPalette(int position) {
    static const WireframeColour palette[5] = {{255, 32, 64}, {0, 230, 100}, {139, 0, 0}, {0, 100, 0}, {0, 80, 255}};
    // The clamp keeps the index inside the table: -1 gives the first colour, 7 the last.
    return palette[std::clamp(position, 0, 4)];
}

// The volume factor is the cube of the length factor: 0.1 gives 0.001 for cm, 0.001 gives 1e-9 for
// m. So 1500000 cubic millimetres read "1500.0" in cm and "0.001500" in m.
VolumeDisplayUnit volumeDisplayUnit(const QString &unitText) {
    const QString unit = unitText.trimmed().toLower();
    if (unit == QLatin1String("cm")) return {0.1, 1, 0.001, 1};
    if (unit == QLatin1String("m")) return {0.001, 3, 1e-9, 6};
    return {};
}

// 1234 mm reads "123.4" in cm, "1.234" in m and "1234" in the default unit.
QString formatVolumeLength(double millimetres, const VolumeDisplayUnit &unit) {
    return QString::number(millimetres * unit.lengthFactor, 'f', unit.lengthDecimals);
}

QString formatVolumeAmount(double cubicMillimetres, const VolumeDisplayUnit &unit) {
    return QString::number(cubicMillimetres * unit.volumeFactor, 'f', unit.volumeDecimals);
}

void fillVolumeRegionTable(QTableWidget *table, QLabel *limitHint, const std::string &text) {
    if (!table) return;
    // Clearing before the parse means that an unreadable text leaves an empty table and no hint,
    // not the rows of the previous document.
    table->setRowCount(0);
    if (limitHint) limitHint->hide();
    json doc = rq6outside::parseJson(text);
    if (!doc.is_object()) return;
    normalizeVolumeParams(doc);
    const json &regions = doc["regions"];
    const int count = static_cast<int>(regions.size());
    if (limitHint && count > kVolumeRegionLimit) {
        limitHint->setText(
            uiText("当前配置包含 %1 个检测区域，最多支持 5 个；这里只显示前 5 个，保存或下发前请先删除多余区域。").arg(count));
        limitHint->show();
    }
    int row = 0;
    // Keys are ordered as text, not as numbers, and this decides which regions make the cut: with
    // ids 1 to 10 the rows are 1, 10, 2, 3 and 4.
    for (auto it = regions.begin(); it != regions.end() && row < kVolumeRegionLimit; ++it, ++row) {
        const json &region = it.value();
        table->insertRow(row);
        const WireframeColour c = volumeRegionPalette(row);
        QPixmap swatch(14, 14);
        swatch.fill(QColor(c.r, c.g, c.b));
        auto *name = new QTableWidgetItem(QIcon(swatch), uiText("区域 %1").arg(QString::fromStdString(it.key())));
        table->setItem(row, 0, name);
        const std::array<double, 3> sizes = readJsonTriple(region, "min_vol_size", {0.0, 0.0, 0.0});
        for (int i = 0; i < 3; ++i) {
            auto *item = new QTableWidgetItem;
            item->setData(Qt::UserRole, sizes[std::size_t(i)]);
            table->setItem(row, i + 1, item);
        }
        const auto merge = region.find("merge_object");
        // Requires a real boolean: a missing key, 1 or "true" shows as not merged, and the type
        // test keeps get<bool>() from throwing.
        const bool merged = merge != region.end() && merge->is_boolean() && merge->get<bool>();
        table->setItem(row, 4, new QTableWidgetItem(LanguageManager::switchStateText(merged)));
        for (int column = 0; column < 5; ++column)
            if (QTableWidgetItem *item = table->item(row, column)) item->setTextAlignment(Qt::AlignCenter);
    }
    // A document without regions still gets the height of one row. Three regions give the header,
    // three default rows and 4 pixels.
    const int rows = std::min(std::max(table->rowCount(), 1), 9);
    table->setFixedHeight(table->horizontalHeader()->sizeHint().height() +
                          table->verticalHeader()->defaultSectionSize() * rows + 4);
}

void formatVolumeTables(QTableWidget *regionTable, QTableWidget *resultTable, const QString &unitText, bool exact) {
    const VolumeDisplayUnit unit = volumeDisplayUnit(unitText);
    if (regionTable) {
        setupHeader(regionTable,
                    {uiText("区域"), uiText("最小长"), uiText("最小宽"), uiText("最小高"), uiText("合并")});
        formatColumns(regionTable, 1, 3, [&](int, double v) { return formatVolumeLength(v, unit); });
    }
    if (resultTable) {
        QStringList labels{uiText("工位"), uiText("长"), uiText("宽"), uiText("高"),
                           exact ? uiText("包围盒体积") : uiText("体积")};
        if (exact) labels << uiText("真实体积");
        // Sets the column count that the next call reads. Going from `exact` to not exact drops
        // column 5 together with its cells, so the true volumes have to be filled in again when it
        // returns.
        setupHeader(resultTable, labels);
        formatColumns(resultTable, 1, resultTable->columnCount() - 1, [&](int column, double v) {
            // Columns 1 to 3 are lengths; column 4 and, when `exact`, column 5 are volumes.
            return column <= 3 ? formatVolumeLength(v, unit) : formatVolumeAmount(v, unit);
        });
    }
}

tarNel::ColorCloudPtr buildVolumeRegionOverlay(const std::string &text) {
    json doc = rq6outside::parseJson(text);
    if (!doc.is_object()) return nullptr;
    normalizeVolumeParams(doc);
    auto cloud = std::make_shared<tarNel::ColorCloud>();
    int position = 0;
    const json &regions = doc["regions"];
    // The position advances in the loop header, so a `continue` for an undrawable region still
    // uses up its colour: if the second of three is skipped, the third keeps palette entry 2.
    for (auto it = regions.begin(); it != regions.end() && position < kVolumeRegionLimit; ++it, ++position) {
        const json &region = it.value();
        if (!region.is_object()) continue;
        const auto triple = [&](const char *key, int i, double &out) {
            // Indexing a const object with a missing key is undefined behaviour, so this may run
            // only after the contains() checks below.
            const json &v = region[key];
            if (!v.is_array() || v.size() < 3 || !v[0].is_number() || !v[1].is_number() || !v[2].is_number())
                return false;
            out = v[std::size_t(i)].get<double>();
            return true;
        };
        std::array<float, 3> low{}, high{};
        bool drawable = region.contains("box_min") && region.contains("box_max");
        for (int i = 0; drawable && i < 3; ++i) {
            double a = 0, b = 0;
            if (!triple("box_min", i, a) || !triple("box_max", i, b)) {
                drawable = false;
                break;
            }
            // The lower Z bound is replaced by the install height. The fallback passed along is
            // the bound minus the offset: 500 with an offset of 80 gives 420.
            if (i == 2) a = volumeInstallHeight(region, a - volumeInstallHeightOffset(region, kDefaultInstallHeightOffset));
            const float fa = static_cast<float>(a), fb = static_cast<float>(b);
            // Sorting the two ends lets a box with swapped corners still be drawn, also when the
            // install height lies beyond the upper bound.
            low[std::size_t(i)] = std::min(fa, fb);
            high[std::size_t(i)] = std::max(fa, fb);
            // Tested on the floats because a finite double such as 1e300 does not fit one. A
            // failed axis ends the loop and skips the region.
            drawable = std::isfinite(fa) && std::isfinite(fb);
        }
        if (!drawable) continue;
        const tarNel::ColorCloudPtr edges = makeBoxWireframeCloud(low, high, 5.0f, volumeRegionPalette(position));
        cloud->points.insert(cloud->points.end(), edges->points.begin(), edges->points.end());
    }
    if (cloud->points.empty()) return nullptr;
    // The points were added directly to the vector, so the size fields must be set by hand; a
    // height of 1 marks an unorganised cloud.
    cloud->width = static_cast<std::uint32_t>(cloud->points.size());
    cloud->height = 1;
    cloud->is_dense = false;
    return cloud;
}

void showVolumeRegionOverlay(CloudEngineInterface *engine, bool volumeCurrent, const std::string &text) {
    if (!engine) return;
    const QString &source = kVolumeBoxesName;
    // The old boxes go first, so switching to another algorithm or passing a text with nothing to
    // draw leaves none behind.
    engine->removeCloud(source, false);
    if (volumeCurrent)
        if (tarNel::ColorCloudPtr cloud = buildVolumeRegionOverlay(text)) engine->setCloud(cloud, source);
    engine->refresh();
}

} // namespace rq6ui
