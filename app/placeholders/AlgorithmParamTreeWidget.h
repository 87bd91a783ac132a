#pragma once

#include <QString>
#include <QWidget>

// Stands in for the schema-driven parameter form until the real one joins; it declares the form's signal.
class AlgorithmParamTreeWidget : public QWidget {
    Q_OBJECT

public:
    explicit AlgorithmParamTreeWidget(QWidget *parent = nullptr);
    // The stand-in keeps what it is given.
    void setSchemaJson(const QString &json) { schema = json; }
    void setParamsJson(const QString &json) { params = json; }
    QString schema;
    QString params;

signals:
    void jsonEdited(const QString &json);
};
