#pragma once

#include <QString>

namespace rq6batch {

// The dark look of the batch tool; the object names of its labels, frames and buttons are the hooks.
QString batchDialogStyleSheet();

} // namespace rq6batch
