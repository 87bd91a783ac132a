#pragma once

#include <QString>
#include <QWidget>

#include <string>

namespace rq6ui {

// Stands in for the docking result monitor until the real one joins.
class Rq6BerthwiseMonitor : public QWidget {
    Q_OBJECT

public:
    explicit Rq6BerthwiseMonitor(QWidget *parent = nullptr);

    void clearResult() { lastResult.clear(); }
    // The result display hands every docking result over; the stand-in keeps the text and reports a neutral state.
    void setResult(const std::string &resultJson, int, const std::string &) { lastResult = resultJson; }
    int statusLevel() const { return -1; }
    QString summaryText() const { return QString(); }
    const std::string &resultText() const { return lastResult; }

private:
    std::string lastResult;
};

} // namespace rq6ui
