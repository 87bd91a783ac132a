#pragma once

// The largest message the export dialog and the result browser accept from a center: the camera channel's limit,
// since result images and archive pieces of one camera group can exceed gRPC's default of 4 MiB.
constexpr int kLargeFileReceiveBytes = 209715200;
