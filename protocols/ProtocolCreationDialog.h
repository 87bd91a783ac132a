#pragma once

#include "client/CenterTypes.h"

#include <QDialog>
#include <QString>
#include <nlohmann/json.hpp>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;

// Asks where a new trigger or publisher starts from (a built-in template or a type the center registered) and its
// name. Accepted only with a selection and a name that the draft does not use yet.
class ProtocolCreationDialog : public QDialog {
    Q_OBJECT

public:
    ProtocolCreationDialog(int direction, const algPlatform::GrpcTypes::ProtocolConfigSnapshotInfo &capabilities,
                           const nlohmann::json &draft, QWidget *parent, bool hideUnavailable);

    QString protocolName() const;
    QString protocolType() const;
    bool usesTemplate() const;
    QString templateId() const;

    static QString directionDisplayName(int direction);
    static QString categoryDisplayName(const QString &category);

private:
    void fillTemplateList();
    void fillCapabilityList();
    void selectFirstEnabled();
    void applyDefaultName();
    void validateSelection();
    void retranslate();
    QListWidget *currentList() const;

    const int direction;
    const algPlatform::GrpcTypes::ProtocolConfigSnapshotInfo capabilities;
    const nlohmann::json draft;
    QString lastAutoName;
    bool genericTriggerHeldBack = false; // the generic long-connection trigger is left to the codec templates
    const bool hideUnavailable;
    QLabel *intro = nullptr;
    QTabWidget *tabs = nullptr;
    QListWidget *templateList = nullptr;
    QListWidget *capabilityList = nullptr;
    QLineEdit *nameEdit = nullptr;
    QLabel *selectionHint = nullptr;
    QPushButton *createButton = nullptr;
};
