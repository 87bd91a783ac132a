#pragma once
// The modal form of the six-face box editor: one DepthBoxEditorWidget with OK ("完成画框") and Cancel. OK closes only
// when a cloud with points is shown. Callers set point size, leaf size, cloud, box, title and hint, run exec() and
// read box() on Accepted.
#include "editors/DepthBox3D.h"
#include "live/render/ColorCloudFwd.h"

#include <QDialog>

#include <functional>
#include <optional>

class DepthBoxEditorWidget;
class QPushButton;

class DepthBoxEditorDialog : public QDialog {
public:
    using WarningPresenter = std::function<void(QWidget *parent, const QString &title, const QString &text)>;

    explicit DepthBoxEditorDialog(QWidget *parent = nullptr);

    void setCloud(const tarNel::ColorCloudPtr &cloud);
    void setBox(const DepthBox3D &box);
    void setPointSize(float pixels);
    void setDisplayLeafSize(float millimetres);
    void setHint(const QString &text);
    DepthBox3D box() const;

    // Accepts when the shown cloud has points; else warns "没有点云" and stays open.
    void acceptIfCloud();
    // How the warning is shown; a modal QMessageBox by default. Tests answer it without a modal loop.
    void setWarningPresenter(WarningPresenter presenter) { m_warn = std::move(presenter); }

    // The box moved since the dialog was shown, and was not handed back by OK.
    bool hasUnsavedChanges() const;
    // Asked before Cancel, Escape or the close button throws such a change away; true closes. Unset: closes.
    std::function<bool(QWidget *dialog)> mayDiscardEdits;
    void reject() override;

    DepthBoxEditorWidget *editor() const { return m_editor; }
    QPushButton *okButton() const { return m_okButton; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    DepthBoxEditorWidget *m_editor = nullptr;
    std::optional<DepthBox3D> m_shownBox;
    QPushButton *m_okButton = nullptr;
    WarningPresenter m_warn;
};
