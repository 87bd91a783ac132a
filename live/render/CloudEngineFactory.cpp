/*
 * Chooses the engine behind a 3D view by trying OpenGL out: a throwaway context that works selects
 * the OpenGL widget, otherwise the label fallback is made. The probe is repeated for every engine
 * created, and the kind found last is what later queries return. Stored settings are applied to
 * the new engine before the caller sees it.
 */
#include "live/render/CloudEngineInterface.h"
#include "live/render/LightweightGlEngine.h"
#include "live/render/NullCloudEngine.h"
#include "live/render/RenderSettings.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <algorithm>
#include <memory>

namespace {

CloudEngineKind g_kind = CloudEngineKind::None;

// A context that can be made current on an offscreen surface means the views can draw.
bool openGlWorks() {
    QOpenGLContext context;
    if (!context.create()) return false;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid()) return false;
    if (!context.makeCurrent(&surface)) return false;
    // The surface, declared after the context, is destroyed first, so the context must not still
    // be current on it.
    context.doneCurrent();
    return true;
}

} // namespace

float CloudEngineInterface::clampPointSize(float pixels) { return std::clamp(pixels, 1.0f, 12.0f); }

CloudEngineInterface *createCloudEngine(QWidget *parent) {
    normalizeRenderEngineSetting();
    CloudEngineInterface *engine = nullptr;
    if (openGlWorks()) {
        g_kind = CloudEngineKind::LightweightGl;
        engine = new LightweightGlEngine(parent);
    } else {
        g_kind = CloudEngineKind::None;
        engine = new NullCloudEngine(parent);
    }
    engine->setPointSize(float(renderPointSize()));
    engine->setDownsampleLeafSize(renderDownsampleLeafSize());
    return engine;
}

CloudEngineKind currentCloudEngineKind() { return g_kind; }

QString cloudEngineKindName(CloudEngineKind kind) {
    return kind == CloudEngineKind::LightweightGl ? QStringLiteral("轻量 GL") : QStringLiteral("无 (无 OpenGL)");
}
