#include "pages/placeholders/Rq6BerthwiseParams.h"


namespace rq6ui {

Rq6BerthwiseParams::Rq6BerthwiseParams(QWidget *parent)
    : QWidget(parent) {}

} // namespace rq6ui
