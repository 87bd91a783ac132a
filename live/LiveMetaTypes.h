#pragma once

// The records and the cloud pointer that cross threads in queued signals of the live view.
#include "client/GrpcTypes.h"
#include "live/render/ColorCloudFwd.h"

#include <QMetaType>

Q_DECLARE_METATYPE(algPlatform::GrpcTypes::DepthFrame)
Q_DECLARE_METATYPE(algPlatform::GrpcTypes::RGBFrame)
Q_DECLARE_METATYPE(algPlatform::GrpcTypes::PointCloudFrame)
Q_DECLARE_METATYPE(tarNel::ColorCloudPtr)

namespace rq6ui {
// Registers the names above for queued connections; safe to call more than once.
void registerLiveMetaTypes();
} // namespace rq6ui
