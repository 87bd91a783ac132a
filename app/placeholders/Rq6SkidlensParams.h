#pragma once

#include <QWidget>

namespace rq6ui {

// Stands in for the depalletizing parameter editor until the real one joins; it declares the editor's signals.
class Rq6SkidlensParams : public QWidget {
    Q_OBJECT

public:
    explicit Rq6SkidlensParams(QWidget *parent = nullptr);

signals:
    void edited();
    void manageTemplatesRequested();
};

} // namespace rq6ui
