/*
 * Builds the ground calibration form and keeps its six pose boxes, three projections and status
 * texts in step. Typed values are stored in the session as a wire-unit pose and then pushed to the
 * views; values set by code bypass the change signals and refresh the views once. The pose read
 * back when the dialog opens is the baseline for deciding whether closing would lose work. Texts
 * that change at run time are kept as sources or state, so that a language change can produce them
 * again.
 */
#include "calibration/Rq6GroundCalibDialog.h"
#include "app/Repolish.h"

#include "app/PoseConversions.h"
#include "app/i18n/LanguageManager.h"
#include "calibration/GroundCloudView.h"

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>

using rq6ui::setStyleRole;

namespace {

QString formText(const char *source) { return QCoreApplication::translate("Rq6GroundCalibDialog", source); }

// A button that waits for something says in its tool tip what it waits for, for as long as it is disabled.
class WaitingTip : public QObject {
public:
    // The button owns this object, so it needs no other owner. Only the pointer to the text is
    // kept, which therefore has to be a string literal or live as long as the button.
    WaitingTip(QWidget *button, const char *source) : QObject(button), source(source) {
        button->installEventFilter(this);
        // A button that is already disabled sends no event for it, so its tip has to be set here.
        update(button);
    }
    bool eventFilter(QObject *watched, QEvent *event) override {
        // Qt sends EnabledChange after the state has switched, so update reads the new state. The
        // cast holds because the filter is installed on the button alone.
        if (event->type() == QEvent::EnabledChange) update(static_cast<QWidget *>(watched));
        return false;
    }

private:
    void update(QWidget *button) const { button->setToolTip(button->isEnabled() ? QString() : uiText(source)); }
    const char *source;
};

// The object name is more than a label: the dialog's style sheet selects widgets by it, as in
// QLabel#calibBanner.
template <typename T>
T *make(QWidget *parent, const char *name) {
    auto *w = new T(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The layout starts without a parent; setLayout or addLayout must follow to give it an owner.
template <typename L>
L *makeLayout(const char *name) {
    auto *l = new L;
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

QLabel *label(QWidget *parent, const char *name, const char *role, const char *text, bool wrap = false) {
    auto *l = make<QLabel>(parent, name);
    setStyleRole(l, role);
    l->setText(formText(text));
    l->setWordWrap(wrap);
    return l;
}

QPushButton *button(QWidget *parent, const char *name, const char *role, const char *text) {
    auto *b = make<QPushButton>(parent, name);
    setStyleRole(b, role);
    b->setText(formText(text));
    return b;
}

QGroupBox *card(QWidget *parent, const char *name, const char *title) {
    auto *box = make<QGroupBox>(parent, name);
    setStyleRole(box, "card");
    box->setTitle(formText(title));
    return box;
}

// What goes in may not come out unchanged: values are rounded to three decimals and clamped to the
// range. 12.34567 reads back as 12.346, and an angle of 190 as 180.
QDoubleSpinBox *poseSpin(QWidget *parent, const char *name, bool angle) {
    auto *s = make<QDoubleSpinBox>(parent, name);
    s->setDecimals(3);
    s->setRange(angle ? -180.0 : -10000000.0, angle ? 180.0 : 10000000.0);
    s->setSingleStep(angle ? 0.1 : 1.0);
    s->setValue(0.0);
    return s;
}

// One projection: a card with a host widget below its title.
void viewCard(QWidget *parent, const char *boxName, const char *title, const char *layoutName, const char *hostName,
              QGroupBox *&box, QVBoxLayout *&layout, QWidget *&host) {
    box = card(parent, boxName, title);
    layout = makeLayout<QVBoxLayout>(layoutName);
    box->setLayout(layout);
    layout->setContentsMargins(4, 14, 4, 4);
    // The host gets no layout here; the dialog's constructor adds one together with the view.
    host = make<QWidget>(box, hostName);
    layout->addWidget(host);
}

} // namespace

void Ui_Rq6GroundCalibDialog::setupUi(QDialog *dialog) {
    // The style sheet set in the constructor matches on this name, so a caller that names the
    // dialog differently loses those rules.
    if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("Rq6GroundCalibDialog"));
    dialog->resize(1080, 680);
    dialog->setMinimumSize(900, 560);
    setStyleRole(dialog, "featureDialog");
    dialog->setWindowTitle(formText("相机地面标定"));

    dlgLayout = makeLayout<QVBoxLayout>("dlgLayout");
    dialog->setLayout(dlgLayout);
    dlgLayout->setSpacing(6);
    dlgLayout->setContentsMargins(8, 8, 8, 8);

    calibBanner = label(dialog, "calibBanner", "bannerMuted", "已加载点云快照 · 等待开始地面标定");
    calibBanner->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    calibBanner->setMaximumHeight(36);
    dlgLayout->addWidget(calibBanner);

    contentSplitter = make<QSplitter>(dialog, "contentSplitter");
    contentSplitter->setOrientation(Qt::Horizontal);
    // Stretch 1 hands spare height to the splitter, while the banner and the button row keep
    // theirs.
    dlgLayout->addWidget(contentSplitter, 1);

    viewsPanel = make<QWidget>(contentSplitter, "viewsPanel");
    viewsLayout = makeLayout<QGridLayout>("viewsLayout");
    viewsPanel->setLayout(viewsLayout);
    viewsLayout->setSpacing(4);
    viewsLayout->setContentsMargins(0, 0, 0, 0);
    viewCard(viewsPanel, "topViewBox", "俯视", "topViewLayout", "topViewHost", topViewBox, topViewLayout, topViewHost);
    viewCard(viewsPanel, "frontViewBox", "前视", "frontViewLayout", "frontViewHost", frontViewBox, frontViewLayout,
             frontViewHost);
    viewCard(viewsPanel, "sideViewBox", "侧视", "sideViewLayout", "sideViewHost", sideViewBox, sideViewLayout,
             sideViewHost);
    viewsLayout->addWidget(topViewBox, 0, 0);
    viewsLayout->addWidget(frontViewBox, 0, 1);
    // Spans both columns, so the side view takes the whole second row.
    viewsLayout->addWidget(sideViewBox, 1, 0, 1, 2);
    // addWidget also fixes the order in the splitter: the views go in first and stand on the left,
    // the controls on the right.
    contentSplitter->addWidget(viewsPanel);

    controlPanel = make<QWidget>(contentSplitter, "controlPanel");
    controlPanel->setMinimumWidth(300);
    controlLayout = makeLayout<QVBoxLayout>("controlLayout");
    controlPanel->setLayout(controlLayout);
    controlLayout->setSpacing(5);
    controlLayout->setContentsMargins(6, 0, 0, 0);

    cloudInfoBox = card(controlPanel, "cloudInfoBox", "点云快照");
    cloudInfoLayout = makeLayout<QVBoxLayout>("cloudInfoLayout");
    cloudInfoBox->setLayout(cloudInfoLayout);
    cloudInfoLayout->setContentsMargins(8, 14, 8, 6);
    cloudStatus = label(cloudInfoBox, "cloudStatus", "mono", "未获取点云", true);
    cloudInfoHint = label(cloudInfoBox, "cloudInfoHint", "faint",
                          "三视图共享一份 RGB 点云快照；多相机按各路相机外参对齐并合并。", true);
    cloudInfoLayout->addWidget(cloudStatus);
    cloudInfoLayout->addWidget(cloudInfoHint);
    controlLayout->addWidget(cloudInfoBox);

    poseBox = card(controlPanel, "poseBox", "手动六轴预览");
    poseLayout = makeLayout<QGridLayout>("poseLayout");
    poseBox->setLayout(poseLayout);
    poseLayout->setHorizontalSpacing(6);
    poseLayout->setVerticalSpacing(4);
    poseLayout->setContentsMargins(8, 14, 8, 8);
    txLabel = label(poseBox, "txLabel", "muted", "Tx (mm)");
    poseTx = poseSpin(poseBox, "poseTx", false);
    tyLabel = label(poseBox, "tyLabel", "muted", "Ty (mm)");
    poseTy = poseSpin(poseBox, "poseTy", false);
    tzLabel = label(poseBox, "tzLabel", "muted", "Tz (mm)");
    poseTz = poseSpin(poseBox, "poseTz", false);
    rxLabel = label(poseBox, "rxLabel", "muted", "Rx (deg)");
    poseRx = poseSpin(poseBox, "poseRx", true);
    ryLabel = label(poseBox, "ryLabel", "muted", "Ry (deg)");
    poseRy = poseSpin(poseBox, "poseRy", true);
    rzLabel = label(poseBox, "rzLabel", "muted", "Rz (deg)");
    poseRz = poseSpin(poseBox, "poseRz", true);
    // Translations fill columns 0 and 1, rotations columns 2 and 3, one axis per row; the buttons
    // and the status below span these columns.
    poseLayout->addWidget(txLabel, 0, 0);
    poseLayout->addWidget(poseTx, 0, 1);
    poseLayout->addWidget(tyLabel, 1, 0);
    poseLayout->addWidget(poseTy, 1, 1);
    poseLayout->addWidget(tzLabel, 2, 0);
    poseLayout->addWidget(poseTz, 2, 1);
    poseLayout->addWidget(rxLabel, 0, 2);
    poseLayout->addWidget(poseRx, 0, 3);
    poseLayout->addWidget(ryLabel, 1, 2);
    poseLayout->addWidget(poseRy, 1, 3);
    poseLayout->addWidget(rzLabel, 2, 2);
    poseLayout->addWidget(poseRz, 2, 3);
    zeroPoseBtn = button(poseBox, "zeroPoseBtn", "secondary", "六轴清零");
    zeroPoseBtn->setToolTip(formText("将预览姿态清零，不会立即下发。"));
    fitViewsBtn = button(poseBox, "fitViewsBtn", "secondary", "适配三视图");
    fitViewsBtn->setToolTip(formText("恢复三张图的自动缩放和居中。"));
    poseLayout->addWidget(zeroPoseBtn, 3, 0, 1, 2);
    poseLayout->addWidget(fitViewsBtn, 3, 2, 1, 2);
    poseStatus = label(poseBox, "poseStatus", "faint", "预览姿态尚未应用", true);
    poseLayout->addWidget(poseStatus, 4, 0, 1, 4);
    controlLayout->addWidget(poseBox);

    resultBox = card(controlPanel, "resultBox", "标定结果");
    resultLayout = makeLayout<QVBoxLayout>("resultLayout");
    resultBox->setLayout(resultLayout);
    resultLayout->setContentsMargins(8, 14, 8, 6);
    resultDetail = label(resultBox, "resultDetail", "mono", "—", true);
    resultHint = label(resultBox, "resultHint", "faint", "确认地面平面无误后，应用当前六轴姿态并下发。", true);
    resultLayout->addWidget(resultDetail);
    resultLayout->addWidget(resultHint);
    controlLayout->addWidget(resultBox);
    // Takes up the spare height so that the three cards stay together at the top. The layout owns
    // the spacer.
    controlLayout->addItem(new QSpacerItem(1, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));
    contentSplitter->addWidget(controlPanel);

    btnRow = makeLayout<QHBoxLayout>("btnRow");
    btnRow->setSpacing(6);
    recalibBtn = button(dialog, "recalibBtn", "primary", "开始地面标定");
    cancelBtn = button(dialog, "cancelBtn", "secondary", "取消");
    applyBtn = button(dialog, "applyBtn", "primary", "应用并下发");
    btnRow->addWidget(recalibBtn);
    // Pushes cancel and apply to the right edge, away from the calibration button.
    btnRow->addItem(new QSpacerItem(40, 1, QSizePolicy::Expanding, QSizePolicy::Minimum));
    btnRow->addWidget(cancelBtn);
    btnRow->addWidget(applyBtn);
    dlgLayout->addLayout(btnRow);
}

namespace rq6ui {

// The order matters: the form must exist before the views are placed in it, and the pose is loaded
// and read back before it can serve as the baseline for unsaved changes.
Rq6GroundCalibDialog::Rq6GroundCalibDialog(QWidget *parent, GroundCalibSession session,
                                           const std::vector<float> &initialPose, int unit)
    : QDialog(parent), ui(std::make_unique<Ui_Rq6GroundCalibDialog>()), state(std::move(session)), wireUnit(unit) {
    // Closing deletes the dialog, so it must be created with new, and pointers to it are invalid
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    ui->setupUi(this);
    LanguageManager::retranslateTree(this);
    setProperty("role", QStringLiteral("featureDialog"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Appended to what is already set. The selectors name this dialog, so the font sizes do not
    // spread to other windows.
    setStyleSheet(styleSheet() +
                  QStringLiteral("QDialog#Rq6GroundCalibDialog QLabel,QDialog#Rq6GroundCalibDialog QGroupBox,"
                                 "QDialog#Rq6GroundCalibDialog QPushButton,QDialog#Rq6GroundCalibDialog QDoubleSpinBox"
                                 "{font-size:14px;}"
                                 "QDialog#Rq6GroundCalibDialog QLabel#calibBanner{font-size:15px;font-weight:600;}"
                                 // Within 42 px the banner's usual padding leaves too little height for the
                                 // stacked diacritics of Vietnamese at 15 px.
                                 "QDialog#Rq6GroundCalibDialog QLabel#calibBanner{padding-top:9px;padding-bottom:9px;}"));
    // Replaces the 36 px limit from setupUi and so has to come after it.
    ui->calibBanner->setMinimumHeight(38);
    ui->calibBanner->setMaximumHeight(42);

    // The position in this array is the view's kind (0 top, 1 front, 2 side), the same index that
    // view() takes.
    QWidget *hosts[3] = {ui->topViewHost, ui->frontViewHost, ui->sideViewHost};
    for (int kind = 0; kind < 3; ++kind) {
        auto *layout = qobject_cast<QVBoxLayout *>(hosts[kind]->layout());
        if (!layout) layout = new QVBoxLayout(hosts[kind]);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *v = new GroundCloudView(kind, hosts[kind]);
        layout->addWidget(v);
        v->setCloud(state.snapshot.cloud);
        views[std::size_t(kind)] = v;
    }
    // The text of these four labels is composed at run time. They are marked to be left out of the
    // tree translation, and the language handler below writes them again itself.
    for (QWidget *w : {static_cast<QWidget *>(ui->cloudStatus), static_cast<QWidget *>(ui->calibBanner),
                       static_cast<QWidget *>(ui->resultDetail), static_cast<QWidget *>(ui->poseStatus)})
        w->setProperty("rq6_i18n_ignore", true);
    showGroundSnapshotSummary();

    // Reached by edits in the boxes; loading and zeroing block this signal, since otherwise each
    // box set in turn would store a pose mixing old and new values. The session is updated first,
    // then the views.
    for (QDoubleSpinBox *box : poseBoxes())
        connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this](double) {
            state.previewPose = currentGroundPreviewPose();
            onGroundPreviewPoseEdited();
        });
    connect(ui->cancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->fitViewsBtn, &QPushButton::clicked, this, [this] {
        for (GroundCloudView *v : views) v->resetView();
    });
    connect(&LanguageManager::instance(), &LanguageManager::languageChanged, this, [this] {
        LanguageManager::retranslateTree(this);
        showGroundSnapshotSummary();
        refreshGroundCalibStatus();
        // The untranslated source was kept for this: the text on screen could not be translated a
        // second time.
        if (poseStatusSource) ui->poseStatus->setText(uiText(poseStatusSource));
    });

    loadGroundPreviewPose(initialPose);
    // Loading does not write to the session, so the pose is read back here. Taking it from the
    // boxes rather than from initialPose brings in their rounding and clamping; an untouched
    // dialog then compares equal to openedPose.
    state.previewPose = currentGroundPreviewPose();
    openedPose = state.previewPose;
    // Must come before the tip is attached, which reads the state at once. Nothing in this class
    // enables the button again; that is left to the user of form().
    ui->applyBtn->setEnabled(false);
    new WaitingTip(ui->applyBtn, "先点击「开始地面标定」，自动标定成功后才能应用并下发");
    // Replaces the status that loading the pose has just set, so it has to follow the load.
    setPoseStatus("尚未执行地面标定；可先观察三视图。");
    // Set before the refresh, which derives banner and detail from state.text.
    state.text.state = 0;
    refreshGroundCalibStatus();
}

Rq6GroundCalibDialog::~Rq6GroundCalibDialog() = default;

bool Rq6GroundCalibDialog::hasUnsavedChanges() const {
    // A fitted pose counts even if the boxes equal the opening values. Exact comparison of floats
    // works because both sides were read from the same boxes by the same conversion: typing 5 over
    // 0 and then 0 again is no change. An accepted dialog has nothing left to lose.
    return (state.autoFit || currentGroundPreviewPose() != openedPose) && result() != QDialog::Accepted;
}

void Rq6GroundCalibDialog::rejectWithoutAsking() {
    // Must be cleared before reject(), which reads it. It is not set again, as the dialog is on
    // its way out.
    askBeforeDiscarding = false;
    reject();
}

void Rq6GroundCalibDialog::reject() {
    // Cancel, Escape and the close button all end up here, because QDialog routes the last two
    // through reject(). The callback is tested before it is called, since calling an empty
    // std::function throws, and it runs only when there is something to lose. If it returns false,
    // the dialog stays open with its pose intact.
    if (askBeforeDiscarding && hasUnsavedChanges() && mayDiscardEdits && !mayDiscardEdits(this)) return;
    QDialog::reject();
}

// The order x, y, z, rx, ry, rz must match the values array in loadGroundPreviewPose, which pairs
// the two by index.
std::array<QDoubleSpinBox *, 6> Rq6GroundCalibDialog::poseBoxes() const {
    return {{ui->poseTx, ui->poseTy, ui->poseTz, ui->poseRx, ui->poseRy, ui->poseRz}};
}

std::vector<float> Rq6GroundCalibDialog::currentGroundPreviewPose() const {
    Pose6 p;
    p.x = float(ui->poseTx->value());
    p.y = float(ui->poseTy->value());
    p.z = float(ui->poseTz->value());
    p.rx = float(ui->poseRx->value());
    p.ry = float(ui->poseRy->value());
    p.rz = float(ui->poseRz->value());
    // The boxes hold millimetres and degrees; the conversion to the wire unit happens here and
    // nowhere else on the way out.
    return poseToVector(p, wireUnit);
}

// Leaves state.previewPose untouched, so a caller that wants the loaded pose deployed must store
// it too, as the constructor does.
void Rq6GroundCalibDialog::loadGroundPreviewPose(const std::vector<float> &pose) {
    const Pose6 p = poseFromVector(pose, wireUnit);
    const float values[6] = {p.x, p.y, p.z, p.rx, p.ry, p.rz};
    const std::array<QDoubleSpinBox *, 6> boxes = poseBoxes();
    // Kept in a vector so that all six blockers live to the end of the function; the single call
    // below then updates the views once, with the complete pose.
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        blockers.push_back(std::make_unique<QSignalBlocker>(boxes[i]));
        boxes[i]->setValue(double(values[i]));
    }
    onGroundPreviewPoseEdited();
}

void Rq6GroundCalibDialog::zeroPreviewPose() {
    for (QDoubleSpinBox *box : poseBoxes()) {
        const QSignalBlocker blocker(box);
        box->setValue(0.0);
    }
    // The blocked signals would have stored the pose, so it is done by hand here.
    state.previewPose = currentGroundPreviewPose();
    onGroundPreviewPoseEdited();
}

void Rq6GroundCalibDialog::onGroundPreviewPoseEdited() {
    // The views get millimetres and degrees straight from the boxes, whatever the wire unit is.
    // The session's pose is not updated here; callers see to that.
    for (GroundCloudView *v : views)
        v->setPreviewPose(ui->poseTx->value(), ui->poseTy->value(), ui->poseTz->value(), ui->poseRx->value(),
                          ui->poseRy->value(), ui->poseRz->value());
    setPoseStatus(state.autoFit ? "已手动调整预览姿态，应用按钮将下发当前六轴"
                                : "当前为手动预览姿态，尚未得到有效自动标定结果");
}

void Rq6GroundCalibDialog::setPoseStatus(const char *source) {
    // Only the pointer is stored and it is read again at a language change, so pass string
    // literals, not temporary text.
    poseStatusSource = source;
    ui->poseStatus->setText(uiText(source));
}

void Rq6GroundCalibDialog::setGroundBanner(const QString &role, const QString &text) {
    ui->calibBanner->setProperty("role", role);
    ui->calibBanner->setText(text);
    // Qt does not re-evaluate property selectors when a dynamic property changes; without this the
    // banner would keep the look of its former role.
    rq6ui::repolish(ui->calibBanner);
}

void Rq6GroundCalibDialog::refreshGroundCalibStatus() {
    const GroundStatusTexts texts = groundStatusTexts(state.text);
    setGroundBanner(texts.bannerRole, texts.banner);
    // When the detail is not to change, the previous result stays on screen under the new banner.
    if (texts.detailChanges) ui->resultDetail->setText(texts.detail);
}

void Rq6GroundCalibDialog::showGroundSnapshotSummary() {
    ui->cloudStatus->setText(groundSnapshotSummaryText(state.snapshot));
}

} // namespace rq6ui
