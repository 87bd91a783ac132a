#pragma once

#include <QWidget>

namespace rq6ui {

// Stands in for the docking result monitor until the real one joins.
class Rq6BerthwiseMonitor : public QWidget {
    Q_OBJECT

public:
    explicit Rq6BerthwiseMonitor(QWidget *parent = nullptr);

    void clearResult() {}
};

} // namespace rq6ui
