#pragma once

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

private:
    bool advancedShown = false;
    bool superAdministrator = false;
};

} // namespace rq6ui
