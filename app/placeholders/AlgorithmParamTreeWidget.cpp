/*
 * Hands the parent to QWidget; both stored strings start out empty.
 */
#include "app/placeholders/AlgorithmParamTreeWidget.h"

AlgorithmParamTreeWidget::AlgorithmParamTreeWidget(QWidget *parent) : QWidget(parent) {}
