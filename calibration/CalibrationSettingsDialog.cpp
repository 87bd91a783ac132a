/*
 * Lets the operator edit the capture directory and the JSON parameter text, and closes with
 * acceptance only when both hold up. The two editors are the only state: browsing and loading
 * write into them, and the accessors read them back. Checking is left to the OK button, so loaded
 * or typed text may be invalid until then. Choosers and warnings go through
 * calibrationQuestions(), which allows the dialog to run with replaced answers.
 */
#include "calibration/CalibrationSettingsDialog.h"

#include "calibration/CalibrationDataSet.h"
#include "calibration/CalibrationDialogWidgets.h"
#include "calibration/CalibrationQuestions.h"

#include "app/i18n/Placeholders.h"
#include "live/ResultReaders.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace rq6ui {

using calibui::tr8;

// Both arguments only prefill the editors; nothing is checked on opening.
CalibrationSettingsDialog::CalibrationSettingsDialog(const QString &directory, const QString &params, QWidget *parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("calibrationSettingsDialog"));
    setWindowTitle(tr8("采集与算法设置"));
    resize(640, 420);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    auto *dirTitle = new QLabel(tr8("采集数据目录"), this);
    dirTitle->setProperty("role", QStringLiteral("headTitle"));
    layout->addWidget(dirTitle);
    auto *row = new QHBoxLayout();
    m_directory = new QLineEdit(directory, this);
    m_directory->setObjectName(QStringLiteral("settingsDirectoryEdit"));
    m_directory->setPlaceholderText(tr8("选择用于保存 pose_xxx 数据的目录"));
    row->addWidget(m_directory, 1);
    auto *browse = new QPushButton(tr8("浏览…"), this);
    browse->setObjectName(QStringLiteral("settingsBrowseButton"));
    row->addWidget(browse);
    layout->addLayout(row);
    auto *paramsTitle = new QLabel(tr8("Trivance 参数 JSON"), this);
    paramsTitle->setProperty("role", QStringLiteral("headTitle"));
    layout->addWidget(paramsTitle);
    m_params = new QPlainTextEdit(params, this);
    m_params->setObjectName(QStringLiteral("settingsParamsEdit"));
    m_params->setProperty("role", QStringLiteral("mono"));
    m_params->setPlaceholderText(tr8("{} 表示使用默认参数"));
    layout->addWidget(m_params, 1);
    // The library would write debug images from many threads to any folder the text names.
    auto *note = new QLabel(tr8("参数中的 debug_dir 和 debug_level 不会生效，标定时不写调试图像。"), this);
    note->setObjectName(QStringLiteral("settingsDebugNote"));
    note->setProperty("role", QStringLiteral("faint"));
    note->setWordWrap(true);
    layout->addWidget(note);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The action role emits neither accepted nor rejected, so loading a file leaves the dialog
    // open.
    auto *load = buttons->addButton(tr8("加载 JSON…"), QDialogButtonBox::ActionRole);
    load->setObjectName(QStringLiteral("settingsLoadButton"));
    layout->addWidget(buttons);
    connect(browse, &QPushButton::clicked, this, [this] { browseDataDirectory(); });
    connect(load, &QPushButton::clicked, this, [this] { loadParamsFromFile(); });
    // OK leads to the validation instead of straight to accept(), so a refused entry keeps the
    // dialog open with its text intact.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { validateSettingsAndAccept(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QString CalibrationSettingsDialog::directoryText() const { return m_directory->text(); }
QString CalibrationSettingsDialog::paramsText() const { return m_params->toPlainText(); }

void CalibrationSettingsDialog::browseDataDirectory() {
    const QString chosen =
        calibrationQuestions().chooseDirectory(this, tr8("选择多相机标定数据目录"), m_directory->text());
    // A cancelled choice comes back empty and must not wipe the current directory.
    if (!chosen.isEmpty()) m_directory->setText(QDir::toNativeSeparators(chosen));
}

void CalibrationSettingsDialog::loadParamsFromFile() {
    const QString path =
        calibrationQuestions().chooseFile(this, tr8("加载 Trivance 参数"), tr8("JSON 文件 (*.json);;所有文件 (*.*)"));
    if (path.isEmpty()) return;
    QFile file(path);
    // The size is asked only once the file is open, and an oversized file is turned away before
    // any of it is read.
    const bool readable = file.open(QIODevice::ReadOnly) && file.size() <= kMaxParamsFileBytes;
    // Asks for one byte more than the limit, so a file that grew after the size check, or reports
    // its size too small, is still caught below.
    const QByteArray bytes = readable ? file.read(kMaxParamsFileBytes + 1) : QByteArray();
    if (!readable || bytes.size() > kMaxParamsFileBytes) {
        calibrationQuestions().warning(this, tr8("无法读取"), fillPlaceholders(tr8("无法打开参数文件：%1"), {path}));
        return;
    }
    // Replaces the whole editor text without parsing it; the JSON is checked on OK.
    m_params->setPlainText(QString::fromUtf8(bytes));
}

// The directory is created last, so a refused parameter text leaves no new folder behind. The
// trimmed directory and the substituted "{}" exist only in this check: directoryText() and
// paramsText() still return the editors' text as typed.
void CalibrationSettingsDialog::validateSettingsAndAccept() {
    const QString directory = m_directory->text().trimmed();
    if (directory.isEmpty()) {
        calibrationQuestions().warning(this, tr8("目录为空"), tr8("请选择采集数据目录。"));
        return;
    }
    QString params = m_params->toPlainText().trimmed();
    if (params.isEmpty()) params = QStringLiteral("{}");
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(params.toUtf8(), &error);
    // The shared reader also refuses a nesting deeper than any parameter text has.
    const bool object = !doc.isNull() && doc.isObject() && parseResultJson(params.toStdString()).is_object();
    if (!object) {
        // A null document means a syntax error, which the parser can describe. Valid JSON of
        // another kind, such as [1], has no parser error and gets the fixed wording, as does an
        // object that the shared reader refuses.
        const QString reason = doc.isNull() ? error.errorString() : tr8("不是 JSON 对象");
        calibrationQuestions().warning(this, tr8("参数无效"), fillPlaceholders(tr8("参数必须是 JSON 对象：%1"), {reason}));
        return;
    }
    // mkpath also succeeds for a directory that already exists, so an existing choice passes;
    // missing parent folders are created along with it.
    if (!QDir().mkpath(QDir::cleanPath(directory))) {
        calibrationQuestions().warning(this, tr8("目录不可用"),
                                       fillPlaceholders(tr8("无法创建或访问目录：%1"), {directory}));
        return;
    }
    accept();
}

} // namespace rq6ui
