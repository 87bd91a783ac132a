/*
 * Shows a docking result as one card per pallet, with a count line above and a single message in
 * place of the cards when there are none. A new result, a cleared result, a language change and a
 * change of the followed LastResult all end in rebuildCards(), which brings the widgets into line
 * with the stored summary. Cards are kept and refilled rather than built anew, so fillCard() has
 * to set everything that can differ between pallets. The status level and the summary text are
 * worked out from the same stored values on request.
 */
#include "pages/docking/Rq6BerthwiseMonitor.h"
#include "app/Repolish.h"

#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"
#include "app/widgets/ElidingLabel.h"
#include "pages/docking/BerthwiseTexts.h"
#include "live/LastResult.h"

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

// Setters that leave an unchanged widget alone: a result arrives several times a second, and a text set again lays
// the card out again, a property set again polishes its style anew.
void setText(QLabel *label, const QString &text) {
    if (label->text() != text) label->setText(text);
}

void setStyleProperty(QWidget *widget, const char *name, const char *value) {
    // A property that was never set reads as an empty string, so the first real value always gets
    // through.
    if (widget->property(name).toString() == QLatin1String(value)) return;
    widget->setProperty(name, value);
    // Qt does not re-evaluate style sheet selectors on a property when it changes, so without this
    // the old look would remain.
    rq6ui::repolish(widget);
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

// One decimal with a point in every language, as in "X  12.3"; a missing value shows a dash, so it
// cannot be mistaken for 0.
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
    // Lets the contents follow the width of the view; with the horizontal bar off, a wider content
    // would be cut.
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
    // The label and the stretch stay the last two items of this layout. rebuildCards() counts on
    // that when it inserts cards by index.
    contentsLayout->addWidget(emptyState);
    contentsLayout->addStretch();

    connect(&LanguageManager::instance(), &LanguageManager::languageChanged, this, [this] { rebuildCards(); });
    // Fills the empty view at once, so the waiting text is there before any result arrives.
    rebuildCards();
}

Rq6BerthwiseMonitor::~Rq6BerthwiseMonitor() = default;

// To be called once, after construction: each call adds another notice and another connection.
// Only the pointer is kept and stale() reads through it, so the state has to outlive its use here.
void Rq6BerthwiseMonitor::followLastResult(const LastResult *state) {
    lastResult = state;
    notice = new LastResultNotice(state, this);
    // Index 0 puts the notice above the count line. The cast holds because the constructor
    // installs a QVBoxLayout.
    static_cast<QVBoxLayout *>(layout())->insertWidget(0, notice);
    connect(state, &LastResult::changed, this, [this] { rebuildCards(); });
    rebuildCards();
}

// False without a result or without a followed state, so a monitor used on its own treats what it
// shows as current.
bool Rq6BerthwiseMonitor::stale() const {
    return hasResult && lastResult && lastResult->stale();
}

void Rq6BerthwiseMonitor::setResult(const std::string &resultJson, int code, const std::string &error) {
    // Set even if the text yields no pallets: such a result then shows as a warning and not as
    // still waiting.
    hasResult = true;
    algorithmCode = code;
    algorithmError = error;
    summary = readBerthwiseResultSummary(unwrapBerthwiseResult(resultJson));
    rebuildCards();
}

// Returns to the state before the first result: no cards, the waiting text, a dash for the count
// and status level -1.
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

// Gives -1 for no result, 2 for an algorithm failure, 1 for a warning and 0 when everything is
// valid. The order decides: a positive algorithm code outranks whatever the pallets say. Three
// pallets of which one has code -20 give 1, and so does a result without pallets.
int Rq6BerthwiseMonitor::statusLevel() const {
    if (!hasResult) return -1;
    if (algorithmCode > 0) return 2;
    if (summary.pallets.empty() || invalidPalletCount() > 0 || summary.retCode != 0) return 1;
    return 0;
}

// Follows the order of statusLevel(). The document's own return code is put into words only when
// there are no pallets; otherwise the text counts pallets, for instance 2 valid and 1 faulty out
// of 3.
QString Rq6BerthwiseMonitor::summaryText() const {
    if (!hasResult) return uiText("等待托盘定位结果");
    if (algorithmCode > 0) return berthwiseAlgorithmCodeMessage(algorithmCode);
    if (summary.pallets.empty())
        return summary.retCode != 0 ? palletStateText(summary.retCode) : uiText("未检测到托盘");
    const int faulty = invalidPalletCount();
    const int valid = static_cast<int>(summary.pallets.size()) - faulty;
    if (faulty == 0) return fillPlaceholders(uiText("定位完成 · %1 个有效"), {QString::number(valid)});
    return fillPlaceholders(uiText("定位完成 · %1 个有效，%2 个异常"), {QString::number(valid), QString::number(faulty)});
}

void Rq6BerthwiseMonitor::rebuildCards() {
    const int faulty = invalidPalletCount();
    const int valid = static_cast<int>(summary.pallets.size()) - faulty;
    // A result that is no longer current counts nothing as valid: its mark above says what it is.
    countLabel->setVisible(!stale());
    setText(countLabel, hasResult ? fillPlaceholders(uiText("%1 个有效 · %2 个异常"),
                                                     {QString::number(valid), QString::number(faulty)})
                                  : QStringLiteral("—"));

    // The contents hold the cards, then the empty-state label (hidden while there are cards), then a stretch.
    const std::size_t wanted = summary.pallets.size();
    // Cards are removed from the end, so the remaining ones keep their index. Deleting the frame
    // deletes its child labels and takes it out of the layout; the Card only holds pointers to
    // them and is dropped right after.
    while (cards.size() > wanted) {
        delete cards.back().frame;
        cards.pop_back();
    }
    while (cards.size() < wanted) {
        cards.push_back(buildCard());
        // The new card is already counted, so size minus 1 is its own place: the third card goes
        // to index 2, behind the other cards and before the empty-state label.
        contentsLayout->insertWidget(static_cast<int>(cards.size()) - 1, cards.back().frame);
    }
    // Cards and pallets are paired by position, not by instance id, so a card may show another
    // pallet with the next result.
    for (std::size_t i = 0; i < wanted; ++i) fillCard(cards[i], summary.pallets[i]);

    if (wanted > 0) {
        emptyState->hide();
        return;
    }
    setText(emptyState, summaryText());
    setStyleProperty(emptyState, "resultState", hasResult ? "warning" : "waiting");
    emptyState->show();
}

// Builds the fixed frame of a card with empty texts; fillCard() supplies the data. The frame
// already has its parent, but the caller must insert it into the layout.
Rq6BerthwiseMonitor::Card Rq6BerthwiseMonitor::buildCard() {
    Card c;
    auto *card = new QFrame(contents);
    c.frame = card;
    card->setProperty("role", "berthwiseCard");
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(10, 9, 10, 9);
    layout->setSpacing(7);

    auto *header = new QHBoxLayout;
    header->setSpacing(7);
    c.dot = plainLabel(QStringLiteral("●"), "berthwiseDotOk", card);
    header->addWidget(c.dot);
    c.title = plainLabel(QString(), "berthwiseCardTitle", card);
    header->addWidget(c.title);
    // The kind gives way first in a narrow dock (ending in "…", whole in its tool tip): the state beside it stays.
    c.kind = new ElidingLabel(QString(), card);
    c.kind->setTextFormat(Qt::PlainText);
    c.kind->setProperty("role", "berthwiseKind");
    c.kind->setProperty("rq6_i18n_ignore", true);
    header->addWidget(c.kind, 0, Qt::AlignLeft);
    header->addStretch();
    c.state = plainLabel(QString(), "berthwiseStateOk", card);
    header->addWidget(c.state);
    layout->addLayout(header);

    // Each row's caption stands above its three values, so the values have the card's whole width: beside them
    // it pushed Z and Yaw out of a narrow dock.
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(7);
    grid->setVerticalSpacing(4);
    for (int column = 0; column < 3; ++column) grid->setColumnStretch(column, 1);
    // Rows 0 and 2 the captions; row 1 the position X, Y, Z; row 3 the attitude Roll, Pitch, Yaw.
    for (int row = 0; row < 2; ++row) {
        c.rows[row] = plainLabel(QString(), "berthwiseRowLabel", card);
        grid->addWidget(c.rows[row], row * 2, 0, 1, 3);
        for (int column = 0; column < 3; ++column) {
            QLabel *label = plainLabel(QString(), "berthwiseAxis", card);
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            // At the dock's narrowest the value goes under its caption rather than out of the card.
            label->setWordWrap(true);
            grid->addWidget(label, row * 2 + 1, column);
            // The six values lie in one array, row by row: row 1, column 2 is index 5, Yaw, which
            // stands in grid row 3. fillCard() relies on this order.
            c.axes[row * 3 + column] = label;
        }
    }
    layout->addLayout(grid);

    c.load = plainLabel(QString(), "berthwiseRowLabel", card);
    layout->addWidget(c.load);
    return c;
}

void Rq6BerthwiseMonitor::fillCard(Card &c, const BerthwisePalletSummary &pallet) {
    const bool faulty = pallet.retCode != 0;
    const QString id = QString::number(pallet.instanceId);
    // The object names carry the instance id, so they are renewed when a reused card gets a
    // different pallet.
    if (c.frame->objectName() != QLatin1String("berthwiseResultCard_") + id) {
        c.frame->setObjectName(QStringLiteral("berthwiseResultCard_%1").arg(id));
        c.load->setObjectName(QStringLiteral("berthwiseLoad_%1").arg(id));
    }
    const bool old = stale();
    // Staleness comes before the pallet's own state here and in the two roles below, so an old
    // result is not coloured as a current one.
    setStyleProperty(c.frame, "resultState", old ? "stale" : faulty ? "error" : "valid");
    setStyleProperty(c.dot, "role", old ? "berthwiseDotStale" : faulty ? "berthwiseDotWarn" : "berthwiseDotOk");
    // Shown counting from 1 and padded to two digits: id 0 becomes "01", id 11 becomes "12". The
    // sum is done in a wider type, so the largest int does not overflow.
    const QString number = QStringLiteral("%1").arg(static_cast<long long>(pallet.instanceId) + 1, 2, 10, QLatin1Char('0'));
    setText(c.title, fillPlaceholders(uiText("托盘 %1"), {number}));
    const QString kind = palletKindText(QString::fromStdString(pallet.kind));
    if (c.kind->fullText() != kind) c.kind->setFullText(kind);
    // An old valid pallet must not be called valid any more, so it reads as last received. An old
    // faulty one keeps its fault text, since the reason is still of use.
    setText(c.state, old && !faulty ? uiText("最后收到") : palletStateText(pallet.retCode));
    setStyleProperty(c.state, "role", old ? "berthwiseStateStale" : faulty ? "berthwiseStateWarn" : "berthwiseStateOk");
    // A tool tip guesses whether its text is markup, unlike the plain labels, so the device's
    // error string is escaped first. A valid pallet gets an empty tip, which clears one left by
    // the pallet shown before.
    const QString tip = faulty ? Qt::convertFromPlainText(fillPlaceholders(
                                     QStringLiteral("ret=%1 · %2"),
                                     {QString::number(pallet.retCode), QString::fromStdString(pallet.errorStr)}))
                               : QString();
    if (c.state->toolTip() != tip) c.state->setToolTip(tip);

    setText(c.rows[0], uiText("位置 mm"));
    setText(c.rows[1], uiText("姿态 °"));
    const char *const captions[6] = {"X", "Y", "Z", "Roll", "Pitch", "Yaw"};
    // In the same order as the captions and as the axes array filled by buildCard(); changing one
    // means changing all three.
    const std::optional<double> *values[6] = {&pallet.x, &pallet.y, &pallet.z, &pallet.roll, &pallet.pitch, &pallet.yaw};
    for (int i = 0; i < 6; ++i) setText(c.axes[i], axisText(captions[i], *values[i]));
    // Three cases: the first test asks whether the flag was sent at all, and only then is its
    // value read. A missing flag is shown as unknown and not as empty.
    setText(c.load, !pallet.isOnload ? uiText("负载：未知") : *pallet.isOnload ? uiText("负载：有载") : uiText("负载：空载"));
}

} // namespace rq6ui
