#pragma once

// The generic parameter form: one labelled editor per parameter of the current algorithm, made from the algorithm's
// schema and its parameter document. Every user change emits the whole document; keys that no row writes pass
// through unchanged. It never talks to a center.

#include <QString>
#include <QWidget>

#include <memory>
#include <string>

class QFormLayout;
class QLabel;

class AlgorithmParamTreeWidget : public QWidget {
    Q_OBJECT

public:
    explicit AlgorithmParamTreeWidget(QWidget *parent = nullptr);
    ~AlgorithmParamTreeWidget() override;

    // Both take UTF-8 text; an empty text is the empty object. Pass the schema first: each setter rebuilds the form,
    // except a schema identical to the last one.
    void setSchemaJson(const std::string &schemaJson);
    void setParamsJson(const std::string &paramsJson);
    // For callers that hold the text as a QString or a literal.
    void setSchemaJson(const QString &schemaJson) { setSchemaJson(schemaJson.toStdString()); }
    void setParamsJson(const QString &paramsJson) { setParamsJson(paramsJson.toStdString()); }
    void setSchemaJson(const char *schemaJson) { setSchemaJson(std::string(schemaJson)); }
    void setParamsJson(const char *paramsJson) { setParamsJson(std::string(paramsJson)); }

    // The document as the form holds it now, indented by two spaces.
    QString paramsJson() const;

signals:
    void jsonEdited(const QString &json_text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct State;
    void rebuild();
    void onEditorChanged(QWidget *editor);
    void collectInto();
    void watchWheel(QWidget *editor);

    std::unique_ptr<State> state;
    QLabel *header = nullptr;
    QFormLayout *form = nullptr;
    QLabel *emptyHint = nullptr;
};
