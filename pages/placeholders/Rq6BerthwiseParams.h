#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <vector>

namespace rq6ui {

// Stands in for the docking parameter editor until the real one joins: only what the window's construction and
// permission levels ask of it.
class Rq6BerthwiseParams : public QWidget {
    Q_OBJECT

public:
    explicit Rq6BerthwiseParams(QWidget *parent = nullptr);

    void showAdvancedGroups(bool show) { advancedShown = show; }
    void setSuperAdministrator(bool super) { superAdministrator = super; }
    bool advancedGroupsShown() const { return advancedShown; }
    bool isSuperAdministrator() const { return superAdministrator; }
    // What the window's cached parameters and the work-mode switch hand over.
    void loadParamsJson(const QByteArray &json) { params = json; }
    void setCameraIdentity(const QString &identity) { cameraIdentity = identity; }
    void setCalibrationBanner(const QString &text, const QString &role) { banner = text, bannerRole = role; }
    void setBusy(bool on) { busy = on; }
    bool isBusy() const { return busy; }
    // What the parameter road reads of the editor: the loaded document stands for the built one, and a check
    // error set from outside stands for the editor's validation.
    bool hasLoadedParams() const { return !params.isEmpty(); }
    QByteArray buildParamsJson() const { return params; }
    QString validate() const { return validationError; }
    void commitExtrinsicEditors() {}
    std::vector<float> extrinsicPose() const { return pose; }
    void setExtrinsicPose(const std::vector<float> &values) { pose = values; }
    void setDeployed(bool on) { deployed = on; }
    bool isDeployed() const { return deployed; }
    QByteArray params;
    QString validationError;
    std::vector<float> pose;
    QString cameraIdentity;
    QString banner;
    QString bannerRole;

signals:
    void pipelineSwitchRequested(const QString &mode);
    void deployRequested();
    void fetchRequested();
    void extrinsicEdited();

private:
    bool busy = false;
    bool deployed = false;
    bool advancedShown = false;
    bool superAdministrator = false;
};

} // namespace rq6ui
