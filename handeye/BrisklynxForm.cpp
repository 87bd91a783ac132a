/*
 * Builds the calibration dialog's widgets and layouts in code and fills in their Chinese source
 * texts. setupUi creates the widgets from the outside in, names them, and calls retranslateUi
 * last, once everything that method touches exists. Translation is left to the LanguageManager,
 * which the tool runs over the finished tree. The "n/a" placeholders take a path of their own:
 * showNotAvailable remembers the text it wrote, and retranslateNotAvailable uses that memory to
 * tell placeholders from real results.
 */
#include "handeye/BrisklynxForm.h"

#include "app/i18n/LanguageManager.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QTableView>
#include <QVBoxLayout>

namespace Ui {

namespace {

// The parent owns the new widget. The name is more than a label: the tool's slots are connected by
// it and its texts are looked up by it, so it has to match the on_..._clicked slots.
template <typename T> T *make(QWidget *parent, const char *name) {
    auto *w = new T(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// Created without a parent; it belongs to nobody until setLayout or addLayout takes it over, so
// each layout made here must be handed to one of them.
template <typename T> T *makeLayout(const char *name) {
    auto *l = new T;
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// A new item per call, because the layout it is added to takes ownership. It grows sideways and
// pushes its neighbours apart.
QSpacerItem *stretch() { return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum); }

// Consolas first, as on the panel PCs. The theme's fixed-width rule (role "mono") adds the faces of the window's
// language for Han characters; without a theme the system's fallback draws them.
QFont monospaceFont() {
    QFont font(QStringLiteral("Consolas"));
    // The list replaces the single family given above and is tried in order; the style hint below
    // steers the choice when neither face is installed.
    font.setFamilies({QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono")});
    font.setStyleHint(QFont::Monospace);
    return font;
}

// Shared by both point tables. Seven columns of 60 pixels ask for 420, and the height of 220 has
// room for at most twelve rows of 18 (216), less what the header takes.
void setUpPointTable(QTableView *table) {
    table->setMinimumHeight(220);
    table->horizontalHeader()->setDefaultSectionSize(60);
    table->verticalHeader()->setDefaultSectionSize(18);
    // Kept below the default of 18, so that rows can really be that low.
    table->verticalHeader()->setMinimumSectionSize(14);
}

// The range is symmetric and the values have one decimal: a limit of 180 accepts -180.0 to 180.0,
// and 12.34 is rounded to 12.3.
QDoubleSpinBox *spinBox(QWidget *parent, const char *name, double limit) {
    auto *box = make<QDoubleSpinBox>(parent, name);
    box->setDecimals(1);
    box->setRange(-limit, limit);
    return box;
}

// A read-only view still lets its text be selected and copied. The role property is what the
// theme's fixed-width rule looks for; the font set here serves when no theme is loaded.
QPlainTextEdit *reportView(QWidget *parent, const char *name, int minimumHeight) {
    auto *view = make<QPlainTextEdit>(parent, name);
    view->setReadOnly(true);
    view->setFont(monospaceFont());
    view->setProperty("role", QStringLiteral("mono"));
    view->setMinimumHeight(minimumHeight);
    view->setPlainText(QStringLiteral("n/a"));
    return view;
}

} // namespace

// Meant to run once, on a dialog that has no layout yet: Qt refuses to replace an existing layout
// through setLayout.
void Brisklynx::setupUi(QDialog *dialog) {
    // A name given by the caller is kept.
    if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("Brisklynx"));
    // Smaller than the tool's original 1040 × 900 so that it fits a 768-pixel panel less its task bar; the rows
    // scroll instead.
    dialog->resize(1040, 700);
    dialog->setMinimumSize(900, 560);

    // The outermost column holds the scroll area and, at the end, the button box. The buttons
    // therefore stay in view while the body scrolls.
    verticalLayout_2 = makeLayout<QVBoxLayout>("verticalLayout_2");
    dialog->setLayout(verticalLayout_2);
    brisklynxScrollArea = make<QScrollArea>(dialog, "brisklynxScrollArea");
    // Lets the body follow the size of the window; scroll bars appear once the window is smaller
    // than the body's minimum.
    brisklynxScrollArea->setWidgetResizable(true);
    brisklynxScrollArea->setFrameShape(QFrame::NoFrame);
    brisklynxBody = make<QWidget>(brisklynxScrollArea, "brisklynxBody");
    brisklynxBodyLayout = makeLayout<QVBoxLayout>("brisklynxBodyLayout");
    // The dialog's own layout already has margins; a second set here would indent the groups
    // twice.
    brisklynxBodyLayout->setContentsMargins(0, 0, 0, 0);
    brisklynxBody->setLayout(brisklynxBodyLayout);
    // The body's layout has to be set before this call, or Qt may not show the body. The scroll
    // area owns the body from here on.
    brisklynxScrollArea->setWidget(brisklynxBody);
    verticalLayout_2->addWidget(brisklynxScrollArea);
    QWidget *body = brisklynxBody;

    // Robot and camera points side by side.
    horizontalLayout_7 = makeLayout<QHBoxLayout>("horizontalLayout_7");
    // The group box is the parent of everything inside it, so disabling or hiding the group takes
    // its contents along.
    robotCoordGroupBox = make<QGroupBox>(body, "robotCoordGroupBox");
    verticalLayout = makeLayout<QVBoxLayout>("verticalLayout");
    robotCoordGroupBox->setLayout(verticalLayout);
    robotPointsTable = make<QTableView>(robotCoordGroupBox, "robotPointsTable");
    setUpPointTable(robotPointsTable);
    verticalLayout->addWidget(robotPointsTable);
    // The line edit takes the spare width of this row, while the two buttons keep their natural
    // width.
    horizontalLayout_2 = makeLayout<QHBoxLayout>("horizontalLayout_2");
    robotPointInput = make<QLineEdit>(robotCoordGroupBox, "robotPointInput");
    robotAppendButton = make<QPushButton>(robotCoordGroupBox, "robotAppendButton");
    robotPasteButton = make<QPushButton>(robotCoordGroupBox, "robotPasteButton");
    horizontalLayout_2->addWidget(robotPointInput);
    horizontalLayout_2->addWidget(robotAppendButton);
    horizontalLayout_2->addWidget(robotPasteButton);
    verticalLayout->addLayout(horizontalLayout_2);
    horizontalLayout_4 = makeLayout<QHBoxLayout>("horizontalLayout_4");
    robotRemoveButton = make<QPushButton>(robotCoordGroupBox, "robotRemoveButton");
    robotRemoveAllButton = make<QPushButton>(robotCoordGroupBox, "robotRemoveAllButton");
    leftHandedCheckBox = make<QCheckBox>(robotCoordGroupBox, "leftHandedCheckBox");
    horizontalLayout_4->addWidget(robotRemoveButton);
    horizontalLayout_4->addWidget(robotRemoveAllButton);
    // Pushes the check box to the right edge, away from the two remove buttons.
    horizontalLayout_4->addItem(stretch());
    horizontalLayout_4->addWidget(leftHandedCheckBox);
    verticalLayout->addLayout(horizontalLayout_4);
    horizontalLayout_7->addWidget(robotCoordGroupBox);

    // Built like the robot group, with a marker row added at the bottom.
    cameraCoordGroupBox = make<QGroupBox>(body, "cameraCoordGroupBox");
    verticalLayout_5 = makeLayout<QVBoxLayout>("verticalLayout_5");
    cameraCoordGroupBox->setLayout(verticalLayout_5);
    cameraPointsTable = make<QTableView>(cameraCoordGroupBox, "cameraPointsTable");
    setUpPointTable(cameraPointsTable);
    // Set for this table alone: its columns can be dragged down to 20 pixels, whatever minimum the
    // style would impose.
    cameraPointsTable->horizontalHeader()->setMinimumSectionSize(20);
    verticalLayout_5->addWidget(cameraPointsTable);
    horizontalLayout = makeLayout<QHBoxLayout>("horizontalLayout");
    cameraPointInput = make<QLineEdit>(cameraCoordGroupBox, "cameraPointInput");
    cameraAppendButton = make<QPushButton>(cameraCoordGroupBox, "cameraAppendButton");
    cameraPasteButton = make<QPushButton>(cameraCoordGroupBox, "cameraPasteButton");
    horizontalLayout->addWidget(cameraPointInput);
    horizontalLayout->addWidget(cameraAppendButton);
    horizontalLayout->addWidget(cameraPasteButton);
    verticalLayout_5->addLayout(horizontalLayout);
    horizontalLayout_5 = makeLayout<QHBoxLayout>("horizontalLayout_5");
    cameraRemoveButton = make<QPushButton>(cameraCoordGroupBox, "cameraRemoveButton");
    cameraRemoveAllButton = make<QPushButton>(cameraCoordGroupBox, "cameraRemoveAllButton");
    horizontalLayout_5->addWidget(cameraRemoveButton);
    horizontalLayout_5->addWidget(cameraRemoveAllButton);
    horizontalLayout_5->addItem(stretch());
    verticalLayout_5->addLayout(horizontalLayout_5);
    horizontalLayout_11 = makeLayout<QHBoxLayout>("horizontalLayout_11");
    markerImageLabel = make<QLabel>(cameraCoordGroupBox, "markerImageLabel");
    // Fixed policy and minimum size together hold the label at 160 × 90 while it shows the short
    // placeholder text. That is also the size of the preview made in onReceivedCloud2, which
    // therefore fits without scaling.
    markerImageLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    markerImageLabel->setMinimumSize(160, 90);
    horizontalLayout_11->addWidget(markerImageLabel);
    horizontalLayout_11->addItem(stretch());
    // A small column of its own, so that the check box sits above the button at the right of the
    // preview.
    verticalLayout_4 = makeLayout<QVBoxLayout>("verticalLayout_4");
    autoAddCheckBox = make<QCheckBox>(cameraCoordGroupBox, "autoAddCheckBox");
    detectMarkerButton = make<QPushButton>(cameraCoordGroupBox, "detectMarkerButton");
    verticalLayout_4->addWidget(autoAddCheckBox);
    verticalLayout_4->addWidget(detectMarkerButton);
    horizontalLayout_11->addLayout(verticalLayout_4);
    verticalLayout_5->addLayout(horizontalLayout_11);
    horizontalLayout_7->addWidget(cameraCoordGroupBox);
    brisklynxBodyLayout->addLayout(horizontalLayout_7);

    // The solve and its hand-over.
    horizontalLayout_3 = makeLayout<QHBoxLayout>("horizontalLayout_3");
    calibrateButton = make<QPushButton>(body, "calibrateButton");
    calibrateButton->setMinimumSize(80, 20);
    applyToProjectButton = make<QPushButton>(body, "applyToProjectButton");
    // Starts disabled, like the tool offset and accuracy groups below. Nothing in the form enables
    // them; that is up to the tool.
    applyToProjectButton->setEnabled(false);
    // Two equal stretches surround the calibrate button: it stands in the middle of the space left
    // over, and the apply button ends up at the right edge.
    horizontalLayout_3->addItem(stretch());
    horizontalLayout_3->addWidget(calibrateButton);
    horizontalLayout_3->addItem(stretch());
    horizontalLayout_3->addWidget(applyToProjectButton);
    brisklynxBodyLayout->addLayout(horizontalLayout_3);

    // Tool offset and accuracy check.
    horizontalLayout_6 = makeLayout<QHBoxLayout>("horizontalLayout_6");
    toolOffsetGroupBox = make<QGroupBox>(body, "toolOffsetGroupBox");
    // Disabling the group disables the spin boxes, edits and buttons in it as well; enabling one
    // of them on its own has no effect while the group is off.
    toolOffsetGroupBox->setEnabled(false);
    toolOffsetGroupBox->setMinimumSize(320, 240);
    verticalLayout_3 = makeLayout<QVBoxLayout>("verticalLayout_3");
    toolOffsetGroupBox->setLayout(verticalLayout_3);
    toolOffsetHintLabel = make<QLabel>(toolOffsetGroupBox, "toolOffsetHintLabel");
    toolOffsetVerifyLabel = make<QLabel>(toolOffsetGroupBox, "toolOffsetVerifyLabel");
    for (QLabel *hint : {toolOffsetHintLabel, toolOffsetVerifyLabel}) {
        // Set on the label itself, so this colour wins over a colour from the application's style
        // sheet.
        hint->setStyleSheet(QStringLiteral("color: rgb(116, 160, 255);"));
        hint->setWordWrap(true); // the hint is long in every language
        verticalLayout_3->addWidget(hint);
    }
    horizontalLayout_8 = makeLayout<QHBoxLayout>("horizontalLayout_8");
    eulerAngleLabel = make<QLabel>(toolOffsetGroupBox, "eulerAngleLabel");
    // The three boxes stand in the order Rx, Ry, Rz, and ±180 covers a full turn.
    toolRxSpinBox = spinBox(toolOffsetGroupBox, "toolRxSpinBox", 180);
    toolRySpinBox = spinBox(toolOffsetGroupBox, "toolRySpinBox", 180);
    toolRzSpinBox = spinBox(toolOffsetGroupBox, "toolRzSpinBox", 180);
    horizontalLayout_8->addWidget(eulerAngleLabel);
    horizontalLayout_8->addWidget(toolRxSpinBox);
    horizontalLayout_8->addWidget(toolRySpinBox);
    horizontalLayout_8->addWidget(toolRzSpinBox);
    horizontalLayout_8->addItem(stretch());
    verticalLayout_3->addLayout(horizontalLayout_8);
    horizontalLayout_9 = makeLayout<QHBoxLayout>("horizontalLayout_9");
    toolOffsetLabel = make<QLabel>(toolOffsetGroupBox, "toolOffsetLabel");
    // The offsets run from -4000.0 to 4000.0 in the order X, Y, Z; a value set beyond that is
    // clamped to the limit.
    teachXSpinBox = spinBox(toolOffsetGroupBox, "teachXSpinBox", 4000);
    teachYSpinBox = spinBox(toolOffsetGroupBox, "teachYSpinBox", 4000);
    teachZSpinBox = spinBox(toolOffsetGroupBox, "teachZSpinBox", 4000);
    horizontalLayout_9->addWidget(toolOffsetLabel);
    horizontalLayout_9->addWidget(teachXSpinBox);
    horizontalLayout_9->addWidget(teachYSpinBox);
    horizontalLayout_9->addWidget(teachZSpinBox);
    horizontalLayout_9->addItem(stretch());
    verticalLayout_3->addLayout(horizontalLayout_9);
    horizontalLayout_12 = makeLayout<QHBoxLayout>("horizontalLayout_12");
    teachCameraLabel = make<QLabel>(toolOffsetGroupBox, "teachCameraLabel");
    // A plain edit without a validator, as is the robot one below: the text can be anything, so
    // whoever reads it has to parse and check it.
    teachCameraEdit = make<QLineEdit>(toolOffsetGroupBox, "teachCameraEdit");
    horizontalLayout_12->addWidget(teachCameraLabel);
    horizontalLayout_12->addWidget(teachCameraEdit);
    verticalLayout_3->addLayout(horizontalLayout_12);
    horizontalLayout_13 = makeLayout<QHBoxLayout>("horizontalLayout_13");
    teachRobotLabel = make<QLabel>(toolOffsetGroupBox, "teachRobotLabel");
    teachRobotEdit = make<QLineEdit>(toolOffsetGroupBox, "teachRobotEdit");
    horizontalLayout_13->addWidget(teachRobotLabel);
    horizontalLayout_13->addWidget(teachRobotEdit);
    verticalLayout_3->addLayout(horizontalLayout_13);
    horizontalLayout_10 = makeLayout<QHBoxLayout>("horizontalLayout_10");
    previewButton = make<QPushButton>(toolOffsetGroupBox, "previewButton");
    teachButton = make<QPushButton>(toolOffsetGroupBox, "teachButton");
    horizontalLayout_10->addItem(stretch());
    horizontalLayout_10->addWidget(previewButton);
    horizontalLayout_10->addWidget(teachButton);
    verticalLayout_3->addLayout(horizontalLayout_10);
    // Soaks up spare height, so the rows stay together at the top when the accuracy group beside
    // it is taller.
    verticalLayout_3->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    horizontalLayout_6->addWidget(toolOffsetGroupBox);

    accuracyGroupBox = make<QGroupBox>(body, "accuracyGroupBox");
    accuracyGroupBox->setEnabled(false);
    // Titles go in column 0 and values in column 1, from row 0 down to the spacer in row 5.
    gridLayout_3 = makeLayout<QGridLayout>("gridLayout_3");
    accuracyGroupBox->setLayout(gridLayout_3);
    currentMatrixTitleLabel = make<QLabel>(accuracyGroupBox, "currentMatrixTitleLabel");
    currentMatrixView = reportView(accuracyGroupBox, "currentMatrixView", 120);
    // Aligned to the top so that the title stands beside the first line of the tall view instead
    // of halfway down.
    gridLayout_3->addWidget(currentMatrixTitleLabel, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    gridLayout_3->addWidget(currentMatrixView, 0, 1);
    calibrationErrorTitleLabel = make<QLabel>(accuracyGroupBox, "calibrationErrorTitleLabel");
    calibrationErrorLabel = make<QLabel>(accuracyGroupBox, "calibrationErrorLabel");
    calibrationErrorLabel->setText(QStringLiteral("n/a"));
    // A label isn't selectable by default; these flags let the figures be copied by mouse or
    // keyboard.
    calibrationErrorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    gridLayout_3->addWidget(calibrationErrorTitleLabel, 1, 0);
    gridLayout_3->addWidget(calibrationErrorLabel, 1, 1);
    pointErrorTitleLabel = make<QLabel>(accuracyGroupBox, "pointErrorTitleLabel");
    pointErrorView = reportView(accuracyGroupBox, "pointErrorView", 96);
    gridLayout_3->addWidget(pointErrorTitleLabel, 2, 0, Qt::AlignLeft | Qt::AlignTop);
    gridLayout_3->addWidget(pointErrorView, 2, 1);
    convertToRobotButton = make<QPushButton>(accuracyGroupBox, "convertToRobotButton");
    accuracyCameraInput = make<QLineEdit>(accuracyGroupBox, "accuracyCameraInput");
    // The button sits in the title column with its input beside it. The result goes under the
    // input in row 4, whose first column stays empty.
    gridLayout_3->addWidget(convertToRobotButton, 3, 0);
    gridLayout_3->addWidget(accuracyCameraInput, 3, 1);
    accuracyRobotOutput = make<QLineEdit>(accuracyGroupBox, "accuracyRobotOutput");
    gridLayout_3->addWidget(accuracyRobotOutput, 4, 1);
    // Row 5 takes the spare height, which keeps the rows above from drifting apart.
    gridLayout_3->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 5, 1);
    horizontalLayout_6->addWidget(accuracyGroupBox);
    brisklynxBodyLayout->addLayout(horizontalLayout_6);

    // A child of the dialog, not of the scrolled body.
    buttonBox = make<QDialogButtonBox>(dialog, "buttonBox");
    buttonBox->setOrientation(Qt::Horizontal);
    buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    verticalLayout_2->addWidget(buttonBox);
    // accept and reject are virtual, so an override in the dialog's class is what actually runs.
    QObject::connect(buttonBox, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);

    retranslateUi(dialog);
}

// Use this instead of setting the text directly: a placeholder written some other way may not be
// recognised after a language change and would keep its old wording.
void Brisklynx::showNotAvailable(QLabel *label) {
    notAvailable = LanguageManager::translate(QStringLiteral("n/a"));
    label->setText(notAvailable);
}

// The remembered text is shared with the label, so it holds one language at a time. After a
// language change retranslateNotAvailable has to run before the next placeholder is shown, as
// retranslateTool does.
void Brisklynx::showNotAvailable(QPlainTextEdit *view) {
    notAvailable = LanguageManager::translate(QStringLiteral("n/a"));
    view->setPlainText(notAvailable);
}

void Brisklynx::retranslateNotAvailable() {
    // The old wording must be saved before it is overwritten, since it is the key to what may be
    // replaced. If it was "n/a" and the label now reads "1.2", the label is left alone.
    const QString shown = notAvailable;
    notAvailable = LanguageManager::translate(QStringLiteral("n/a"));
    if (calibrationErrorLabel->text() == shown) calibrationErrorLabel->setText(notAvailable);
    // The whole content is compared, so a report that merely contains the placeholder somewhere is
    // kept.
    for (QPlainTextEdit *view : {currentMatrixView, pointErrorView})
        if (view->toPlainText() == shown) view->setPlainText(notAvailable);
}

// Writes source texts, not translations, so a translation pass has to follow; the tool's
// constructor runs one after setupUi.
void Brisklynx::retranslateUi(QDialog *dialog) {
    dialog->setWindowTitle(QStringLiteral("Lynxa_手眼标定工具"));
    robotCoordGroupBox->setTitle(QStringLiteral("机器人坐标区域"));
    robotPointInput->setPlaceholderText(QStringLiteral("x, y, z"));
    robotAppendButton->setText(QStringLiteral("添加点"));
    robotPasteButton->setText(QStringLiteral("粘贴板导入"));
    robotRemoveButton->setText(QStringLiteral("删除点"));
    robotRemoveAllButton->setText(QStringLiteral("删除全部"));
    leftHandedCheckBox->setText(QStringLiteral("是否左手坐标系"));
    cameraCoordGroupBox->setTitle(QStringLiteral("相机坐标区域"));
    cameraPointInput->setPlaceholderText(QStringLiteral("x, y, z"));
    cameraAppendButton->setText(QStringLiteral("添加点"));
    cameraPasteButton->setText(QStringLiteral("粘贴板导入"));
    cameraRemoveButton->setText(QStringLiteral("删除点"));
    cameraRemoveAllButton->setText(QStringLiteral("删除全部"));
    // Setting a text clears a label's picture, so calling this method again later would replace a
    // marker preview with the placeholder.
    markerImageLabel->setText(QStringLiteral("暂无图像"));
    autoAddCheckBox->setText(QStringLiteral("自动加入"));
    detectMarkerButton->setText(QStringLiteral("识别标记"));
    calibrateButton->setText(QStringLiteral("标定"));
    applyToProjectButton->setText(QStringLiteral("应用至工程"));
    toolOffsetGroupBox->setTitle(QStringLiteral("抓取工具偏移"));
    toolOffsetHintLabel->setText(QStringLiteral("注意：示教区域用来修正标记点和工具点不重合的情况，视情况使用"));
    toolOffsetVerifyLabel->setText(QStringLiteral("验证方式：末端自转180度，是否重合"));
    eulerAngleLabel->setText(QStringLiteral("欧拉角（ZYX））"));
    toolOffsetLabel->setText(QStringLiteral("偏移量"));
    teachCameraLabel->setText(QStringLiteral("相机示教点坐标"));
    teachRobotLabel->setText(QStringLiteral("机器人示教点坐标"));
    previewButton->setText(QStringLiteral("预览"));
    teachButton->setText(QStringLiteral("示教"));
    accuracyGroupBox->setTitle(QStringLiteral("精度验证区域"));
    currentMatrixTitleLabel->setText(QStringLiteral("当前矩阵"));
    calibrationErrorTitleLabel->setText(QStringLiteral("标定误差"));
    // The label shows bare figures; the tooltip is where their order, frame and unit are
    // explained.
    calibrationErrorLabel->setToolTip(QStringLiteral("标定残差：RMS / 平均 / 最大（机器人坐标系，单位 mm）"));
    pointErrorTitleLabel->setText(QStringLiteral("逐点误差"));
    pointErrorView->setToolTip(QStringLiteral("每个标定点的残差（机器人坐标系，单位 mm）"));
    convertToRobotButton->setText(QStringLiteral("转换至机器人坐标"));
}

} // namespace Ui
