#pragma once

#include <QByteArray>
#include <QWidget>

namespace rq6ui {

// Stands in for the depalletizing parameter editor until the real one joins; it declares the editor's signals.
class Rq6SkidlensParams : public QWidget {
    Q_OBJECT

public:
    explicit Rq6SkidlensParams(QWidget *parent = nullptr);
    // The stand-in keeps what it is given.
    void loadParamsJson(const QByteArray &json) { params = json; }
    QByteArray params;

signals:
    void edited();
    void manageTemplatesRequested();
};

} // namespace rq6ui
