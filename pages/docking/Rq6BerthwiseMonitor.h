#pragma once

// The docking result monitor: a count of valid and faulty pallets and one card per pallet, plus the level and
// one-line summary the window puts into its status banner. Every result replaces the previous one completely; the
// cards of the previous result are reused and only their texts change, since a result arrives several times a second.

#include "pages/docking/BerthwiseResult.h"

#include <QWidget>

#include <string>
#include <vector>

class QFrame;
class QLabel;
class QVBoxLayout;

namespace rq6ui {

class ElidingLabel;
class LastResult;
class LastResultNotice;

class Rq6BerthwiseMonitor : public QWidget {
    Q_OBJECT

public:
    explicit Rq6BerthwiseMonitor(QWidget *parent = nullptr);
    ~Rq6BerthwiseMonitor() override;

    void setResult(const std::string &resultJson, int algorithmCode, const std::string &algorithmError);
    void clearResult();
    // Shows the result as the last one received, with no valid state, while `state` says it is no longer current.
    void followLastResult(const LastResult *state);
    // -1 no result, 0 all well, 1 warning, 2 algorithm error.
    int statusLevel() const;
    QString summaryText() const;
    int invalidPalletCount() const;

private:
    // The widgets of one card that a result writes into.
    struct Card {
        QFrame *frame = nullptr;
        QLabel *dot = nullptr;
        QLabel *title = nullptr;
        ElidingLabel *kind = nullptr;
        QLabel *state = nullptr;
        QLabel *rows[2] = {};
        QLabel *axes[6] = {};
        QLabel *load = nullptr;
    };

    void rebuildCards();
    Card buildCard();
    void fillCard(Card &card, const BerthwisePalletSummary &pallet);

    bool stale() const;

    const LastResult *lastResult = nullptr;
    bool hasResult = false;
    int algorithmCode = 0;
    std::string algorithmError;
    BerthwiseResultSummary summary;

    QLabel *countLabel = nullptr;
    LastResultNotice *notice = nullptr;
    QWidget *contents = nullptr;
    QVBoxLayout *contentsLayout = nullptr;
    QLabel *emptyState = nullptr;
    std::vector<Card> cards;
};

} // namespace rq6ui
