#pragma once

// Words of the docking monitor, shared with the algorithm status badge and banners: pallet states, pallet kinds and
// the docking algorithm's own return codes. All are translated at the call.

#include <QString>

namespace rq6ui {

QString palletStateText(int code);
QString palletKindText(const QString &kind);
QString berthwiseAlgorithmCodeText(int code);
QString berthwiseAlgorithmCodeMessage(int code);

} // namespace rq6ui
