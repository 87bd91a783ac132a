#include "pages/placeholders/Rq6BerthwiseParams.h"
#include "pages/placeholders/TallyformConfigPage.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace rq6ui {

Rq6BerthwiseParams::Rq6BerthwiseParams(QWidget *parent)
    : QWidget(parent) {}

} // namespace rq6ui

void Ui_TallyformConfigPage::setupUi(QWidget *page) {
    auto *layout = new QVBoxLayout(page);
    overheadBtn = new QPushButton(page);
    overheadBtn->setObjectName(QStringLiteral("overheadBtn"));
    stkDepthBoxBtn = new QPushButton(page);
    stkDepthBoxBtn->setObjectName(QStringLiteral("stkDepthBoxBtn"));
    layout->addWidget(overheadBtn);
    layout->addWidget(stkDepthBoxBtn);
    layout->addStretch(1);
}
