#pragma once
// The render settings every engine starts from, kept in the "RQ6 AlgPlatform" store of Tarnel under "render/". Each
// call opens the store anew, so a change is seen by the next reader.
#include <QString>

int renderPointSize();
int renderDownsampleLeafSize();
void setRenderPointSize(int pixels);
void setRenderDownsampleLeafSize(int millimetres);
// Rewrites the engine choice to the only engine there is, and clears the flags older versions left behind; writes
// nothing when the store already says so.
QString normalizeRenderEngineSetting();
