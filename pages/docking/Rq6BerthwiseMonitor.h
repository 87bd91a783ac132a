#pragma once

// The docking result monitor: a count of valid and faulty pallets and one card per pallet, plus the level and
// one-line summary the window puts into its status banner. Every result replaces the previous one completely.

#include "pages/docking/BerthwiseResult.h"

#include <QWidget>

#include <string>

class QLabel;
class QVBoxLayout;

namespace rq6ui {

class Rq6BerthwiseMonitor : public QWidget {
    Q_OBJECT

public:
    explicit Rq6BerthwiseMonitor(QWidget *parent = nullptr);
    ~Rq6BerthwiseMonitor() override;

    void setResult(const std::string &resultJson, int algorithmCode, const std::string &algorithmError);
    void clearResult();
    // -1 no result, 0 all well, 1 warning, 2 algorithm error.
    int statusLevel() const;
    QString summaryText() const;
    int invalidPalletCount() const;

private:
    void rebuildCards();
    QWidget *buildCard(const BerthwisePalletSummary &pallet);

    bool hasResult = false;
    int algorithmCode = 0;
    std::string algorithmError;
    BerthwiseResultSummary summary;

    QLabel *countLabel = nullptr;
    QWidget *contents = nullptr;
    QVBoxLayout *contentsLayout = nullptr;
    QLabel *emptyState = nullptr;
};

} // namespace rq6ui
