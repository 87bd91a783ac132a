#include "pages/placeholders/StockMonitorWidget.h"
#include "pages/placeholders/TallyformConfigPage.h"

#include <QPushButton>
#include <QVBoxLayout>

StockMonitorWidget::StockMonitorWidget(bool twoDimensional, QWidget *parent)
    : QWidget(parent)
    , twoD(twoDimensional) {
    setObjectName(QStringLiteral("stockMonitorPage"));
}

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
