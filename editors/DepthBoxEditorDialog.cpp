/*
 * Wraps the box editor widget in a modal dialog that guards both ways out. Settings pass straight
 * through to the widget, which supplies the current box; the dialog itself keeps just the box seen
 * at its first showing. OK is refused while the canvas has no cloud points, and closing without OK
 * compares the current box with that first one before asking whether to discard. Set the box
 * before showing the dialog, or the setting itself can count as a change.
 */
#include "editors/DepthBoxEditorDialog.h"
#include "app/widgets/TypedNumber.h"

#include "app/i18n/LanguageManager.h"
#include "app/widgets/MessageBoxes.h"
#include "editors/DepthBoxEditorWidget.h"
#include "editors/DepthBoxGlCanvas.h"

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
} // namespace

DepthBoxEditorDialog::DepthBoxEditorDialog(QWidget *parent) : QDialog(parent) {
    setWindowTitle(uiText("检测区域画框"));
    setModal(true);
    // The stated 900 x 600 minimum and 1120 x 720 start fit a 1366 x 728 screen as they are.
    setMinimumSize(900, 600);
    resize(1120, 720);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    m_editor = new DepthBoxEditorWidget(this);
    layout->addWidget(m_editor, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_okButton = buttons->button(QDialogButtonBox::Ok);
    m_okButton->setText(uiText("完成画框"));
    m_okButton->setProperty("role", QStringLiteral("primary"));
    buttons->button(QDialogButtonBox::Cancel)->setText(uiText("取消"));
    layout->addWidget(buttons);
    // Goes through the cloud check instead of straight to accept(), so pressing OK can leave the
    // dialog open.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { acceptIfCloud(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { reject(); });
    m_warn = [](QWidget *owner, const QString &title, const QString &text) {
        rq6ui::warningBox(owner, title, text, QMessageBox::Ok);
    };
}

void DepthBoxEditorDialog::setCloud(const tarNel::ColorCloudPtr &cloud) { m_editor->setCloud(cloud); }
void DepthBoxEditorDialog::setBox(const DepthBox3D &box) { m_editor->setBox(box); }
void DepthBoxEditorDialog::setPointSize(float pixels) { m_editor->setPointSize(pixels); }
void DepthBoxEditorDialog::setDisplayLeafSize(float millimetres) { m_editor->setDisplayLeafSize(millimetres); }
void DepthBoxEditorDialog::setHint(const QString &text) { m_editor->setHint(text); }
DepthBox3D DepthBoxEditorDialog::box() const { return m_editor->box(); }

void DepthBoxEditorDialog::acceptIfCloud() {
    if (m_editor->canvas()->hasCloudPoints()) {
        accept();
        return;
    }
    if (m_warn) m_warn(this, uiText("没有点云"), uiText("当前没有可用于创建检测区域的深度点云。"));
}

// The baseline is taken once, so hiding and showing the dialog again still compares against the
// first box.
void DepthBoxEditorDialog::showEvent(QShowEvent *event) {
    if (!m_shownBox) m_shownBox = box();
    QDialog::showEvent(event);
}

bool DepthBoxEditorDialog::hasUnsavedChanges() const {
    if (!m_shownBox) return false;
    const DepthBox3D now = box();
    const DepthBox3D &was = *m_shownBox;
    return now.minX != was.minX || now.maxX != was.maxX || now.minY != was.minY || now.maxY != was.maxY ||
           now.minZ != was.minZ || now.maxZ != was.maxZ;
}

// QDialog routes Escape and the close button here too. The typed number is interpreted before the
// comparison, so that a box change it causes is counted. Returning without the base call keeps the
// dialog open.
void DepthBoxEditorDialog::reject() {
    rq6ui::interpretTypedNumber(this);
    if (hasUnsavedChanges() && mayDiscardEdits && !mayDiscardEdits(this)) return;
    QDialog::reject();
}
