#include "pages/docking/Rq6BerthwiseMonitor.h"

#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"
#include "app/widgets/ElidingLabel.h"
#include "pages/docking/BerthwiseTexts.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStyle>
#include <QTextDocument>
#include <QVBoxLayout>

#include <optional>

namespace rq6ui {

namespace {

QString translated(const char *source) {
    return LanguageManager::translate(QString::fromUtf8(source));
}

void repolish(QWidget *widget) {
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

// Device texts (kinds, error strings) are shown as sent: never as markup.
QLabel *plainLabel(const QString &text, const char *role, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setProperty("role", role);
    // Built from data in the current language: the tree translation must not take these texts as sources.
    label->setProperty("rq6_i18n_ignore", true);
    return label;
}

QString axisText(const char *caption, const std::optional<double> &value) {
    return QStringLiteral("%1  %2").arg(QLatin1String(caption),
                                        value ? QString::number(*value, 'f', 1) : QStringLiteral("—"));
}

} // namespace

Rq6BerthwiseMonitor::Rq6BerthwiseMonitor(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("berthwiseMonitor"));
    setMinimumHeight(180);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(2, 0, 2, 0);
    header->addStretch();
    countLabel = plainLabel(QStringLiteral("—"), "berthwiseCount", this);
    countLabel->setObjectName(QStringLiteral("berthwiseResultCount"));
    header->addWidget(countLabel);
    layout->addLayout(header);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("berthwiseResultScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The cards fit the dock's width; they scroll down, never sideways.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    contents = new QWidget(scroll);
    contents->setObjectName(QStringLiteral("berthwiseResultContents"));
    contentsLayout = new QVBoxLayout(contents);
    contentsLayout->setContentsMargins(2, 2, 2, 2);
    contentsLayout->setSpacing(8);
    scroll->setWidget(contents);
    layout->addWidget(scroll, 1);

    emptyState = plainLabel(QString(), "berthwiseEmpty", contents);
    emptyState->setObjectName(QStringLiteral("berthwiseEmptyState"));
    emptyState->setAlignment(Qt::AlignCenter);
    emptyState->setWordWrap(true);

    connect(&LanguageManager::instance(), &LanguageManager::languageChanged, this, [this] { rebuildCards(); });
    rebuildCards();
}

Rq6BerthwiseMonitor::~Rq6BerthwiseMonitor() = default;

void Rq6BerthwiseMonitor::setResult(const std::string &resultJson, int code, const std::string &error) {
    hasResult = true;
    algorithmCode = code;
    algorithmError = error;
    summary = readBerthwiseResultSummary(unwrapBerthwiseResult(resultJson));
    rebuildCards();
}

void Rq6BerthwiseMonitor::clearResult() {
    hasResult = false;
    algorithmCode = 0;
    algorithmError.clear();
    summary = BerthwiseResultSummary();
    rebuildCards();
}

int Rq6BerthwiseMonitor::invalidPalletCount() const {
    int faulty = 0;
    for (const auto &pallet : summary.pallets)
        if (pallet.retCode != 0) ++faulty;
    return faulty;
}

int Rq6BerthwiseMonitor::statusLevel() const {
    if (!hasResult) return -1;
    if (algorithmCode > 0) return 2;
    if (summary.pallets.empty() || invalidPalletCount() > 0 || summary.retCode != 0) return 1;
    return 0;
}

QString Rq6BerthwiseMonitor::summaryText() const {
    if (!hasResult) return translated("等待托盘定位结果");
    if (algorithmCode > 0) return berthwiseAlgorithmCodeMessage(algorithmCode);
    if (summary.pallets.empty())
        return summary.retCode != 0 ? palletStateText(summary.retCode) : translated("未检测到托盘");
    const int faulty = invalidPalletCount();
    const int valid = static_cast<int>(summary.pallets.size()) - faulty;
    if (faulty == 0) return fillPlaceholders(translated("定位完成 · %1 个有效"), {QString::number(valid)});
    return fillPlaceholders(translated("定位完成 · %1 个有效，%2 个异常"), {QString::number(valid), QString::number(faulty)});
}

void Rq6BerthwiseMonitor::rebuildCards() {
    while (QLayoutItem *item = contentsLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            if (widget == emptyState) widget->hide();
            else delete widget;
        }
        delete item;
    }

    const int faulty = invalidPalletCount();
    const int valid = static_cast<int>(summary.pallets.size()) - faulty;
    countLabel->setText(hasResult ? fillPlaceholders(translated("%1 个有效 · %2 个异常"),
                                                     {QString::number(valid), QString::number(faulty)})
                                  : QStringLiteral("—"));

    if (summary.pallets.empty()) {
        emptyState->setText(summaryText());
        emptyState->setProperty("resultState", hasResult ? "warning" : "waiting");
        repolish(emptyState);
        contentsLayout->addWidget(emptyState);
        contentsLayout->addStretch();
        emptyState->show();
        return;
    }
    for (const auto &pallet : summary.pallets) contentsLayout->addWidget(buildCard(pallet));
    contentsLayout->addStretch();
}

QWidget *Rq6BerthwiseMonitor::buildCard(const BerthwisePalletSummary &pallet) {
    const bool faulty = pallet.retCode != 0;
    auto *card = new QFrame(contents);
    card->setObjectName(QStringLiteral("berthwiseResultCard_%1").arg(pallet.instanceId));
    card->setProperty("role", "berthwiseCard");
    card->setProperty("resultState", faulty ? "error" : "valid");
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(10, 9, 10, 9);
    layout->setSpacing(7);

    auto *header = new QHBoxLayout;
    header->setSpacing(7);
    header->addWidget(plainLabel(QStringLiteral("●"), faulty ? "berthwiseDotWarn" : "berthwiseDotOk", card));
    const QString number = QStringLiteral("%1").arg(static_cast<long long>(pallet.instanceId) + 1, 2, 10, QLatin1Char('0'));
    header->addWidget(plainLabel(fillPlaceholders(translated("托盘 %1"), {number}), "berthwiseCardTitle", card));
    // The kind gives way first in a narrow dock (ending in "…", whole in its tool tip): the state beside it stays.
    auto *kind = new ElidingLabel(QString(), card);
    kind->setTextFormat(Qt::PlainText);
    kind->setFullText(palletKindText(QString::fromStdString(pallet.kind)));
    kind->setProperty("role", "berthwiseKind");
    kind->setProperty("rq6_i18n_ignore", true);
    header->addWidget(kind, 0, Qt::AlignLeft);
    header->addStretch();
    QLabel *state = plainLabel(palletStateText(pallet.retCode), faulty ? "berthwiseStateWarn" : "berthwiseStateOk", card);
    if (faulty)
        state->setToolTip(Qt::convertFromPlainText(
            fillPlaceholders(QStringLiteral("ret=%1 · %2"),
                             {QString::number(pallet.retCode), QString::fromStdString(pallet.errorStr)})));
    header->addWidget(state);
    layout->addLayout(header);

    // Each row's caption stands above its three values, so the values have the card's whole width: beside them
    // it pushed Z and Yaw out of a narrow dock.
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(7);
    grid->setVerticalSpacing(4);
    for (int column = 0; column < 3; ++column) grid->setColumnStretch(column, 1);
    const auto addValue = [&](int row, int column, const char *caption, const std::optional<double> &value) {
        QLabel *label = plainLabel(axisText(caption, value), "berthwiseAxis", card);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // At the dock's narrowest the value goes under its caption rather than out of the card.
        label->setWordWrap(true);
        grid->addWidget(label, row, column);
    };
    grid->addWidget(plainLabel(translated("位置 mm"), "berthwiseRowLabel", card), 0, 0, 1, 3);
    addValue(1, 0, "X", pallet.x);
    addValue(1, 1, "Y", pallet.y);
    addValue(1, 2, "Z", pallet.z);
    grid->addWidget(plainLabel(translated("姿态 °"), "berthwiseRowLabel", card), 2, 0, 1, 3);
    addValue(3, 0, "Roll", pallet.roll);
    addValue(3, 1, "Pitch", pallet.pitch);
    addValue(3, 2, "Yaw", pallet.yaw);
    layout->addLayout(grid);

    QLabel *load = plainLabel(!pallet.isOnload ? translated("负载：未知") : *pallet.isOnload ? translated("负载：有载") : translated("负载：空载"),
                              "berthwiseRowLabel", card);
    load->setObjectName(QStringLiteral("berthwiseLoad_%1").arg(pallet.instanceId));
    layout->addWidget(load);
    return card;
}

} // namespace rq6ui
