/*
 * Hands the parent to QWidget; the stored parameter bytes start out empty.
 */
#include "app/placeholders/Rq6SkidlensParams.h"

namespace rq6ui {

Rq6SkidlensParams::Rq6SkidlensParams(QWidget *parent) : QWidget(parent) {}

} // namespace rq6ui
