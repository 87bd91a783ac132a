#pragma once
// The one interface every 3D point-cloud view draws through. It is deliberately not a QObject: the OpenGL engine is
// already a widget, and the fallback engine is a plain record beside its label.
#include "live/render/ColorCloudFwd.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QVector3D;
class QWidget;

class CloudEngineInterface {
public:
    virtual ~CloudEngineInterface() = default;

    virtual QWidget *widget() = 0;
    virtual void resetView() = 0;
    virtual void refresh() = 0;
    virtual std::vector<std::string> cloudNames() const = 0;
    // The cloud is shared, not copied: callers hand over clouds they no longer change.
    virtual void setCloud(tarNel::ColorCloudPtr cloud, const QString &name) = 0;
    virtual void clear() = 0;
    virtual void removeCloud(const QString &name, bool immediate) = 0;
    virtual void setOverlayText(const QString &text) = 0;
    virtual void setStatsCallback(std::function<void(const QString &)> callback) = 0;
    virtual tarNel::ColorCloudPtr currentCloud() const = 0;
    virtual void setCameraPose(const QVector3D *eye, const QVector3D *up, const QVector3D *target) = 0;
    virtual void setDownsampleLeafSize(int leafSize) = 0;
    virtual void setPointSize(float pixels) = 0;

    // Edge of the display voxel grid in millimetres; 0 or less keeps every point.
    int downsampleLeafSize = 30;
    // Always within 1..12 pixels.
    float pointSize = 2.0f;

protected:
    static float clampPointSize(float pixels);
};

enum class CloudEngineKind { LightweightGl = 1, None = 2 };

// Probes OpenGL and makes the engine a view can use: the OpenGL engine, or a label saying 3D is unavailable. The
// engine's widget belongs to `parent`; never delete an engine through the returned pointer.
CloudEngineInterface *createCloudEngine(QWidget *parent);
CloudEngineKind currentCloudEngineKind();
// Untranslated display text of the kind.
QString cloudEngineKindName(CloudEngineKind kind);
