#pragma once

// The modal dialog of the P3D editor in which pallet-type values are edited: the current values ("修改模板", which
// also overwrites the selected stored template), a new named template ("添加模板"), or the calibration pallet
// settings of the current camera ("标定托盘设置"). It is built afresh from the editor's state at every opening; Save
// checks the values, the name and the template rules in that order and stays open on an error.

#include "pages/docking/P3dParams.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <QMap>
#include <QString>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace rq6ui {

class Rq6BerthwiseP3dParams;

class Rq6P3dTemplateDialog : public QDialog {
    Q_OBJECT

public:
    Rq6P3dTemplateDialog(Rq6BerthwiseP3dParams *editor, bool adding, bool calibrationSettings);
    ~Rq6P3dTemplateDialog() override;

    // True when saved; the dialog is then accepted. An error is shown in `p3dEditorError`.
    bool save();
    bool wasSaved() const { return saved; }

    QDoubleSpinBox *fieldSpin(const QString &key) const { return spins.value(key); }
    QCheckBox *legBox(const QString &key) const { return legs.value(key); }
    QComboBox *presetCombo(const QString &lowerKey) const;
    QLineEdit *nameEdit() const { return name; }
    QLabel *errorLabel() const { return error; }

    // A value typed, a box ticked or a choice made since the dialog opened, not yet saved.
    bool hasUnsavedChanges() const;
    // Asked before Cancel, Escape or the close button throws such changes away; true closes. Unset: closes.
    std::function<bool(QWidget *dialog)> mayDiscardEdits;
    void reject() override;

private:
    void addFieldRows();
    void addPresetRows();
    void showError(const QString &text);
    QStringList formState() const;

    Rq6BerthwiseP3dParams *editor;
    bool adding;
    bool calibrationMode;
    bool saved = false;
    json working;
    QString selection;
    QMap<QString, QDoubleSpinBox *> spins;
    QMap<QString, QCheckBox *> legs;
    QLineEdit *name = nullptr;
    QLabel *error = nullptr;
    QStringList openedState;
    QFormLayout *sizeForm = nullptr, *positionForm = nullptr, *toleranceForm = nullptr, *cloudForm = nullptr;
};

} // namespace rq6ui
