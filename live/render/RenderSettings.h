#pragma once
// The render settings every engine starts from, kept in the "RQ6 AlgPlatform" store of Tarnel under "render/". Each
// call opens the store anew, so a change is seen by the next reader.
#include <QString>

namespace rq6ui {
struct SaveFailure;
}

int renderPointSize();
int renderDownsampleLeafSize();
// False (the stored value unchanged, the reason in `notKept`) when the store could not be written.
bool setRenderPointSize(int pixels, rq6ui::SaveFailure *notKept = nullptr);
bool setRenderDownsampleLeafSize(int millimetres, rq6ui::SaveFailure *notKept = nullptr);
// Rewrites the engine choice to the only engine there is, and clears the flags older versions left behind; writes
// nothing when the store already says so.
QString normalizeRenderEngineSetting();
