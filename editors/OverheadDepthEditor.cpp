/*
 * Connects the dialog's own point and box types to the 3D DepthBoxEditorWidget. Points are
 * converted into a PCL colour cloud and boxes are copied field by field in both directions, while
 * the remaining calls are passed on with at most a cast to float. Edits made in the widget return
 * through the callback given to setBoxChangedCallback. The last two clouds are kept so that their
 * memory can be reused.
 */
#include "editors/OverheadDepthEditor.h"

#include "editors/DepthBoxEditorWidget.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <algorithm>
#include <cstdint>

namespace {

DepthBox3D depthBoxOf(const OverheadEditorBox &box)
{
    DepthBox3D out;
    out.minX = box.xMin;
    out.maxX = box.xMax;
    out.minY = box.yMin;
    out.maxY = box.yMax;
    out.minZ = box.zMin;
    out.maxZ = box.zMax;
    return out;
}

// The inverse of depthBoxOf; a coordinate left out of either one would be lost between the dialog
// and the editor.
OverheadEditorBox editorBoxOf(const DepthBox3D &box)
{
    OverheadEditorBox out;
    out.xMin = box.minX;
    out.xMax = box.maxX;
    out.yMin = box.minY;
    out.yMax = box.maxY;
    out.zMin = box.minZ;
    out.zMax = box.maxZ;
    return out;
}

} // namespace

// The spare must be moved in: a reference kept by the caller raises its use count to 2, and a new
// cloud is made instead. Null points give an empty cloud, not a null one.
tarNel::ColorCloudPtr overheadColorCloud(const OverheadPointsPtr &points, tarNel::ColorCloudPtr spare)
{
    // Only a cloud nobody else holds is written over: the engine may still be building from any other.
    tarNel::ColorCloudPtr cloud = spare && spare.use_count() == 1 ? std::move(spare)
                                                                  : std::make_shared<tarNel::ColorCloud>();
    // A reused cloud still carries its earlier header and pose, so both are reset.
    cloud->header = {};
    cloud->sensor_origin_ = Eigen::Vector4f::Zero();
    cloud->sensor_orientation_ = Eigen::Quaternionf::Identity();
    if (!points) {
        cloud->points.clear();
    } else {
        // Sized once and written in place: a growth check per point cost about as much as the conversion.
        cloud->points.resize(points->size());
        pcl::PointXYZRGB *out = cloud->points.data();
        for (const OverheadProfilePoint &p : *points) {
            out->x = static_cast<float>(p.x);
            out->y = static_cast<float>(p.y);
            out->z = static_cast<float>(p.z);
            out->data[3] = 1.0f;
            // Clamping comes before the narrowing cast: 300 becomes 255, where the cast alone
            // would wrap it to 44.
            out->r = static_cast<std::uint8_t>(std::clamp(p.r, 0, 255));
            out->g = static_cast<std::uint8_t>(std::clamp(p.g, 0, 255));
            out->b = static_cast<std::uint8_t>(std::clamp(p.b, 0, 255));
            out->a = 255;
            ++out;
        }
    }
    // PCL expects width times height to equal the number of points, and a height of 1 marks an
    // unorganised cloud. It is not declared dense because non-finite coordinates are not filtered
    // out above.
    cloud->width = static_cast<std::uint32_t>(cloud->points.size());
    cloud->height = 1;
    cloud->is_dense = false;
    return cloud;
}

OverheadDepthEditor::OverheadDepthEditor(QWidget *parent)
    : m_editor(new DepthBoxEditorWidget(parent))
{
}

QWidget *OverheadDepthEditor::widget()
{
    return m_editor;
}

void OverheadDepthEditor::setCloud(const OverheadPointsPtr &points)
{
    // Two clouds take turns: the one shown two views ago is written over once the engine has let go of it, so a
    // correction step does not fault in tens of megabytes of fresh memory.
    tarNel::ColorCloudPtr spare = std::move(m_previousCloud);
    // After clouds A and B, the third call takes A as the spare and keeps B as the previous one.
    m_previousCloud = std::move(m_shownCloud);
    m_shownCloud = overheadColorCloud(points, std::move(spare));
    m_editor->setCloud(m_shownCloud);
}

void OverheadDepthEditor::setBox(const OverheadEditorBox &box)
{
    m_editor->setBox(depthBoxOf(box));
}

void OverheadDepthEditor::setPointSize(int size)
{
    m_editor->setPointSize(static_cast<float>(size));
}

void OverheadDepthEditor::setDisplayLeafSize(int leaf)
{
    m_editor->setDisplayLeafSize(static_cast<float>(leaf));
}

void OverheadDepthEditor::setHint(const QString &text)
{
    m_editor->setHint(text);
}

void OverheadDepthEditor::setCompactMode(bool compact)
{
    m_editor->setCompactMode(compact);
}

void OverheadDepthEditor::setBoxChangedCallback(std::function<void(const OverheadEditorBox &)> callback)
{
    // An empty callback is passed on as empty; wrapped in the lambda it would look set and throw
    // std::bad_function_call when invoked.
    if (!callback) {
        m_editor->setBoxChangedCallback({});
        return;
    }
    m_editor->setBoxChangedCallback(
        [callback = std::move(callback)](const DepthBox3D &box) { callback(editorBoxOf(box)); });
}

void OverheadDepthEditor::setPreviewBoxes(const std::vector<OverheadEditorPreview> &boxes)
{
    std::vector<DepthBoxPreview> previews;
    previews.reserve(boxes.size());
    for (const OverheadEditorPreview &entry : boxes)
        previews.push_back({depthBoxOf(entry.box), entry.label, entry.r, entry.g, entry.b});
    m_editor->setPreviewBoxes(previews);
}

void OverheadDepthEditor::setPreviewMode(bool on)
{
    m_editor->setPreviewMode(on);
}

bool OverheadDepthEditor::isDragging() const
{
    return m_editor->isDragging();
}
