#pragma once

// Levelling the top view: finds the ground plane in the uncorrected world points and returns the correction that
// turns it flat at height 0. The search is a fixed-seed plane consensus over at most 40000 samples, so the same
// points always give the same correction and its cost does not grow with the cloud.

#include "editors/OverheadRecords.h"

#include <QString>

// True with `c` written and a summary in `message`; false with the reason in `message` and `c` untouched. The
// incoming value of `c` is not read.
bool autoLevelOverheadGround(const OverheadPointList &points, OverheadViewCorrection &c, QString &message);
