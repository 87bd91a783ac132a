#pragma once

#include "live/LiveViewState.h"

#include <functional>

class StreamDisplayPanel;

namespace rq6ui {

// What the live-view reset touches on the stream panel: the depth-cloud engine of view 2, the result-cloud engine of
// view 3, the colour view 0 with its pixel marker and the result image view 1. `clearWorkerCloudCache` queues the
// depth worker's own cache clearing. A null panel gives surfaces that touch nothing but the worker.
LiveViewSurfaces streamPanelSurfaces(StreamDisplayPanel *panel, std::function<void()> clearWorkerCloudCache);

} // namespace rq6ui
