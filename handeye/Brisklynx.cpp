/*
 * Runs the calibration window: it builds the form, gives both point tables a model, refills them
 * from the settings store and turns incoming clouds into images for marker detection. Text
 * changes, whether from the host or a language switch, end in retranslateTool, which also renews
 * the headers and the "n/a" placeholders. Input travels the other way through saveInputs, which
 * copies the widgets' contents on the interface thread and queues the write. The constructor and
 * destructor wait for that queue, so a tool opened right after another closes reads what was last
 * saved.
 */
#include "handeye/Brisklynx.h"

#include "app/SettingsStore.h"
#include "app/i18n/LanguageManager.h"
#include "handeye/BrisklynxForm.h"
#include "handeye/HandEyeImages.h"
#include "handeye/HandEyeMarkers.h"

#include <QCheckBox>
#include <QDebug>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QCoreApplication>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStandardItemModel>
#include <QTableView>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

// Seven titles for the seven model columns; the teach title must stay last, because
// resetTableHeaders translates and widens the last entry.
QStringList headerSources() {
    return {QStringLiteral("X"),  QStringLiteral("Y"),  QStringLiteral("Z"), QStringLiteral("RX"),
            QStringLiteral("RY"), QStringLiteral("RZ"), QStringLiteral("示教")};
}

// Makes a separate QSettings object per call, so a queued write never shares one with the
// interface thread.
QSettings store() { return rq6ui::settingsStore(QStringLiteral("tarnel"), QStringLiteral("brisk_lynx")); }

} // namespace

Brisklynx::Brisklynx(int textIndex, QList<UiText> texts, QWidget *parent)
    : DlgPlugin(parent), textIndex(textIndex), uiTexts(std::move(texts)), ui(new Ui::Brisklynx),
      questions(rq6handeye::defaultHandEyeQuestions()), clock([] { return QDateTime::currentDateTime(); }) {
    // Registering the types lets a queued connection carry them as arguments, as onDataReceived
    // needs when its sender lives in another thread.
    qRegisterMetaType<UiText>("UiText");
    qRegisterMetaType<QList<UiText>>("QList<UiText>");
    ui->setupUi(this);
    // Links the on_<object name>_clicked slots to the buttons by object name. It must follow
    // setupUi, which creates and names them; a renamed button would lose its slot without a
    // compile error.
    QMetaObject::connectSlotsByName(this);
    for (QTableView *table : {ui->cameraPointsTable, ui->robotPointsTable}) {
        // No rows yet, seven columns as in headerSources; the table is the parent and deletes the
        // model with itself.
        auto *model = new QStandardItemModel(0, 7, table);
        table->setModel(model);
        table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignJustify);
    }
    resetTableHeaders();
    // Must come after the models are set, since the stored rows are appended to the tables here.
    loadInputs();
    cameraToRobot.setIdentity();
    toolTransform.setIdentity();
    // The figures written into this label are numbers, never sources to translate back.
    ui->calibrationErrorLabel->setProperty("rq6_i18n_ignore", true);
    // Stays off until onReceivedCloud2 has a colour image to search.
    ui->detectMarkerButton->setEnabled(false);
    ui->cameraAppendButton->setEnabled(true);
    applyUiTexts(this->textIndex);
    // With this as the context object, Qt drops the connection when the tool is destroyed, so the
    // lambda can't run on a dead tool.
    connect(&LanguageManager::instance(), &LanguageManager::languageChanged, this, [this] { retranslateTool(); });
    LanguageManager::retranslateTree(this);
}

// The form object holds plain pointers; the widgets are children of the dialog and go with it,
// after this body has run.
Brisklynx::~Brisklynx() {
    rq6handeye::finishQueuedWrites();
    delete ui;
}

void Brisklynx::setQuestions(rq6handeye::HandEyeQuestions q) { questions = std::move(q); }

void Brisklynx::setClock(std::function<QDateTime()> now) { clock = std::move(now); }

// Null when the table has no model or one of another kind, so callers have to check.
QStandardItemModel *Brisklynx::modelOf(const QTableView *table) const {
    return qobject_cast<QStandardItemModel *>(table->model());
}

void Brisklynx::resetTableHeaders() {
    QStringList labels = headerSources();
    // Starts from the source word on every call, so a second language switch doesn't translate an
    // already translated title.
    labels.last() = LanguageManager::translate(labels.last());
    for (QTableView *table : {ui->cameraPointsTable, ui->robotPointsTable}) {
        QStandardItemModel *model = modelOf(table);
        if (!model) continue;
        model->setHorizontalHeaderLabels(labels);
        // The teach column's title is a word in every language but Chinese: wider than the coordinates' columns.
        QHeaderView *header = table->horizontalHeader();
        const int teach = static_cast<int>(labels.size()) - 1;
        // The larger of the two wins: with the form's default of 60, a title needing 85 pixels
        // gets 85 and one needing 40 keeps 60.
        header->resizeSection(teach, std::max(header->defaultSectionSize(), header->sectionSizeHint(teach)));
    }
}

void Brisklynx::retranslateTool() {
    LanguageManager::retranslateTree(this);
    ui->retranslateNotAvailable();
    resetTableHeaders();
}

void Brisklynx::applyUiTexts(int index) {
    std::printf("Brisklynx: applying widget texts\n");
    std::fflush(stdout);
    qDebug() << metaObject()->className();
    if (index == 0 || index == 1) {
        const QString className = QString::fromLatin1(metaObject()->className());
        // An entry must match both the class name and an existing widget's object name; others are
        // skipped silently, so one list can serve several tools.
        for (const UiText &entry : std::as_const(uiTexts)) {
            if (entry.className != className) continue;
            QWidget *widget = findChild<QWidget *>(entry.objectName);
            if (!widget) continue;
            const QString text = index == 0 ? entry.text0 : entry.text1;
            // A widget type without a text property, such as a group box, merely gains a dynamic
            // property here; its visible title is set by the casts below.
            widget->setProperty("text", text);
            if (auto *label = qobject_cast<QLabel *>(widget)) label->setText(text);
            else if (auto *button = qobject_cast<QPushButton *>(widget)) button->setText(text);
            else if (auto *line = qobject_cast<QLineEdit *>(widget)) line->setPlaceholderText(text);
            else if (auto *check = qobject_cast<QCheckBox *>(widget)) check->setText(text);
            else if (auto *group = qobject_cast<QGroupBox *>(widget)) group->setTitle(text);
        }
    }
    retranslateTool();
}

void Brisklynx::onDataReceived(int index, QList<UiText> texts) {
    std::printf("Brisklynx: text index %d\n", index);
    std::fflush(stdout);
    textIndex = index;
    if (!(texts == uiTexts)) uiTexts = std::move(texts);
    // Applied even when the texts are unchanged, because the index may have switched.
    applyUiTexts(textIndex);
}

void Brisklynx::notify(const QString &source, const QStringList &arguments, int level) {
    QString text = LanguageManager::translate(source);
    // Each pass fills the lowest-numbered marker left, so the arguments must be in the order %1,
    // %2 and so on.
    for (const QString &argument : arguments) text = text.arg(argument);
    emit sigShowMessage(text, level);
    emit sigShowTranslatedMessage(source, arguments, level);
}

void Brisklynx::putText(QString text, int) { emit sigShowMessage(text, 1); }

void Brisklynx::showTimedNotice(const QString &text, int milliseconds) {
    // Without a handler the notice is dropped.
    if (questions.timedNotice) questions.timedNotice(LanguageManager::translate(text), milliseconds);
}

void Brisklynx::saveInputs() {
    // Read on the interface thread, written after the click has returned.
    const QString cameraInput = ui->cameraPointInput->text();
    const QString robotInput = ui->robotPointInput->text();
    QStringList lists;
    // Camera first, robot second: the queued job relies on this order when it stores lists[0] and
    // lists[1].
    for (const QTableView *table : {ui->cameraPointsTable, ui->robotPointsTable}) {
        const std::vector<rq6handeye::PointValues> rows = readTableRows(table);
        lists << rq6handeye::formatStoredRows(QVector<rq6handeye::PointValues>(rows.begin(), rows.end()));
    }
    // Becomes null when the tool is destroyed; it is tested in the call posted back to the
    // interface thread, where the tool is deleted too.
    const QPointer<Brisklynx> self(this);
    rq6handeye::queueWrite([self, cameraInput, robotInput, lists] {
        QSettings settings = store();
        rq6ui::SaveFailure failure;
        const bool kept = rq6ui::keepSettings(settings, [&](QSettings &s) {
            s.setValue(QStringLiteral("camera_input"), cameraInput);
            s.setValue(QStringLiteral("robot_input"), robotInput);
            s.setValue(QStringLiteral("camera_list"), lists[0]);
            s.setValue(QStringLiteral("robot_list"), lists[1]);
        }, &failure);
        // Said on the interface thread, and only while the tool is still there to say it.
        if (!kept)
            QMetaObject::invokeMethod(qApp, [self, failure] {
                if (self) self->notify(QStringLiteral("输入的点位未能保存：%1"), {failure.reason}, 2);
            });
    });
}

void Brisklynx::loadInputs() {
    // What another tool queued (one closed a moment ago) is read back, not the store before it.
    rq6handeye::finishQueuedWrites();
    QSettings settings = store();
    ui->cameraPointInput->setText(settings.value(QStringLiteral("camera_input"), QString()).toString());
    ui->robotPointInput->setText(settings.value(QStringLiteral("robot_input"), QString()).toString());
    // Rows are appended without clearing the tables, so a second call would double them.
    for (auto [key, table] : {std::pair{"camera_list", ui->cameraPointsTable}, std::pair{"robot_list", ui->robotPointsTable}}) {
        const QString text = settings.value(QString::fromLatin1(key), QString()).toString();
        for (const QVector<float> &row : rq6handeye::parseStoredRows(text)) {
            // Three values are a bare point; rows of another length go through whole, orientation
            // included.
            if (row.size() == 3) appendPointRow(table, row[0], row[1], row[2]);
            else appendRow(table, std::vector<float>(row.begin(), row.end()));
        }
    }
}

void Brisklynx::onReceivedCloud2(pcl::PointCloud<pcl::PointXYZRGB>::Ptr cloud2) {
    // The order matters: a null cloud is never converted, and an empty image never reaches
    // cv::resize, which throws on one.
    if (cloud2 && rq6handeye::cloudToImages(cloud2, pointImage, colorImage) && !colorImage.empty()) {
        cv::Mat preview;
        // Stretched to the preview label's 160 × 90 whatever the image's shape; colorImage keeps
        // its full size for the detection.
        cv::resize(colorImage, preview, cv::Size(160, 90), 0, 0, cv::INTER_LINEAR);
        ui->markerImageLabel->setPixmap(QPixmap::fromImage(rq6handeye::matToQImage(preview)));
        ui->detectMarkerButton->setEnabled(true);
        return;
    }
    // A bad cloud switches detection off even if an earlier one was usable.
    ui->detectMarkerButton->setEnabled(false);
    notify(QStringLiteral("手眼标定未收到可用图像，请确认已开启深度点云和 RGB贴色点云"));
}
