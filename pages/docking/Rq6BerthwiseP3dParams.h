#pragma once

// The editor of the docking document's `p3d` branch, a child of the docking parameter editor. The device values
// (reference height, height tolerance, search step, multi-pallet detection) are edited here; the pallet-type values
// come from a template: the built-in standard pallet or one stored on this PC (the template dialog creates and edits
// them). It has no signals: it reports through the two callbacks its owner installs. Build writes over the loaded
// object only what the user changed since the load, so values the device holds out of the editors' ranges travel
// back unchanged.

#include "pages/docking/P3dParams.h"

#include <QMap>
#include <QString>
#include <QWidget>

#include <functional>

class QComboBox;
class QDialog;
class QDoubleSpinBox;
class QFormLayout;
class QPushButton;

namespace rq6ui {

class Rq6ToggleSwitch;

class Rq6BerthwiseP3dParams : public QWidget {
    Q_OBJECT

public:
    explicit Rq6BerthwiseP3dParams(QWidget *parent = nullptr);
    ~Rq6BerthwiseP3dParams() override;

    // After every user edit and every applied template; after a click on the reference-height calibrate button.
    std::function<void()> onEdited;
    std::function<void()> onCalibrateRequested;
    // The modal steps, replaceable so that tests answer them: the delete question (true for Yes) and the dialog's
    // event loop (the dialog's result code).
    std::function<bool(QWidget *parent, const QString &title, const QString &text)> confirmDelete;
    std::function<void(QWidget *parent, const QString &title, const QString &text)> warn;
    std::function<int(QDialog &dialog)> runDialog;
    // Asked when the template dialog is cancelled or closed over values typed into it; true lets it close.
    std::function<bool(QWidget *dialog)> mayDiscardTemplateEdits;

    // Anything but an object loads the standard values.
    void loadParamsJson(const json &value);
    json buildParamsJson() const;
    // The first error (translated), empty when valid.
    QString validate() const;

    json calibrationSettings() const;
    void storeCalibrationSettings(const json &part);
    void setCameraIdentity(const QString &identity) { cameraIdentity = identity; }
    QString currentCameraIdentity() const { return cameraIdentity; }
    void setP3dActive(bool active, bool calibrationAvailable);
    void setSuperAdministrator(bool on);
    bool isSuperAdministrator() const { return superAdministrator; }

    // Shows the owner's range editors as the rows "横向范围 (mm)" and "检测距离 (mm)"; they stay the owner's.
    void insertRangeRows(QWidget *lateralMin, QDoubleSpinBox *lateralMax, QWidget *nearDistance,
                         QDoubleSpinBox *farDistance);

    // True when the dialog was saved.
    bool openTemplateDialog(bool adding, bool calibrationSettings);
    bool openCalibrationSettingsDialog() { return openTemplateDialog(false, true); }

    // The selector's data: empty (current device values), "__standard" or a stored template name.
    QString selectedTemplate() const;
    // Selects the item of that data (index 0 when missing).
    void selectTemplate(const QString &data);

    void reloadTemplates();
    // The owner's operation record: a stored template document that cannot be read is named there (now, and at a
    // reload that finds it so again after it had read).
    void setRecord(std::function<void(const QString &line)> record);
    void applySelectedTemplate();
    void deleteSelectedTemplate();
    void retranslate();

private:
    void buildWidgets();
    void tellUnreadableTemplates();
    void updateControlStates();
    void updateTemplateButtons();
    void onTemplateButtonClicked(QPushButton *button);
    void matchTemplate(const json &base);
    QWidget *addDetectionRow(const char *label, QWidget *field, bool p3dOnly);

    json base;
    QString cameraIdentity;
    QMap<QString, json> calibrationByCamera;
    QMap<QString, QDoubleSpinBox *> deviceSpins;
    QFormLayout *detectionForm = nullptr;
    Rq6ToggleSwitch *loadDetection = nullptr;
    QPushButton *groundCalibrate = nullptr;
    bool p3dActive = true;
    bool calibrationAvailable = false;
    Rq6ToggleSwitch *multiLevel = nullptr;
    QComboBox *templateSelector = nullptr;
    bool loading = false;
    bool superAdministrator = false;
    std::function<void(const QString &line)> record;
    QString toldUnreadable;
};

} // namespace rq6ui
