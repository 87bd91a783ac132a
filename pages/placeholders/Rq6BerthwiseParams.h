#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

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
    QByteArray params;
    QString cameraIdentity;
    QString banner;
    QString bannerRole;

signals:
    void pipelineSwitchRequested(const QString &mode);

private:
    bool busy = false;
    bool advancedShown = false;
    bool superAdministrator = false;
};

} // namespace rq6ui
