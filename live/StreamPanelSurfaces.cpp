/*
 * Packs the clearing and redrawing of the stream panel's views into callbacks that look up their
 * engine or image view at each call and do nothing when it is gone.
 */
#include "live/StreamPanelSurfaces.h"

#include "live/StreamDisplayPanel.h"
#include "live/ZoomableImageView.h"
#include "live/render/CloudEngineInterface.h"

#include <QPointer>

namespace rq6ui {

LiveViewSurfaces streamPanelSurfaces(StreamDisplayPanel *panel, std::function<void()> clearWorkerCloudCache) {
    LiveViewSurfaces s;
    // Set before the null check, so the worker's cache clearing is handed over even without a
    // panel.
    s.clearWorkerCloudCache = std::move(clearWorkerCloudCache);
    if (!panel) return s;
    // The engines and views are asked for when the reset runs: a view may be off or its engine missing.
    const QPointer<StreamDisplayPanel> guarded(panel);
    // The callbacks may outlive the panel: the QPointer turns null when the panel is destroyed,
    // and the lookup then gives null instead of following a dangling pointer.
    const auto engine = [guarded](int view) { return guarded ? guarded->cloudEngine(view) : nullptr; };
    const auto image = [guarded](int view) { return guarded ? guarded->imageView(view) : nullptr; };
    s.removeDepthCloud = [engine](const QString &name) {
        if (CloudEngineInterface *e = engine(2)) e->removeCloud(name, false);
    };
    s.refreshDepthCloud = [engine] {
        if (CloudEngineInterface *e = engine(2)) e->refresh();
    };
    s.removeResultCloud = [engine](const QString &name) {
        if (CloudEngineInterface *e = engine(3)) e->removeCloud(name, false);
    };
    s.refreshResultCloud = [engine] {
        if (CloudEngineInterface *e = engine(3)) e->refresh();
    };
    s.clearColourView = [image] {
        if (ZoomableImageView *v = image(0)) {
            v->clearMarker();
            v->clearImage();
        }
    };
    s.clearResultImageView = [image] {
        if (ZoomableImageView *v = image(1)) v->clearImage();
    };
    return s;
}

} // namespace rq6ui
