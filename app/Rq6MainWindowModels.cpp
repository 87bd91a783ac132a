// The model library from the window's side: the dialog that lists, uploads, deletes and chooses the models of the
// current algorithm's library on the center, the menu action that opens it, what a choice writes into the parameter
// documents, the storage-slot synchronisation with the center's model information, and the storage slot drag pad.
// What is decided from data alone (the repository description, class tables, the documents, the drag) lives in
// params/ModelLibrary and params/StorageSlotDrag.
#include "app/Rq6MainWindow.h"

#include "app/BackgroundRunner.h"
#include "app/ModelLibraryQuestions.h"
#include "app/OperationLog.h"
#include "app/Permissions.h"
#include "app/QueuedCall.h"
#include "app/Rq6MainWindowForm.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"
#include "app/i18n/TextForms.h"
#include "app/widgets/MessageBoxes.h"
#include "live/LiveConnection.h"
#include "outside/OutsideJson.h"
#include "pages/docking/Rq6BerthwiseParams.h"
#include "pages/stock/StorageSaveState.h"
#include "pages/stock/TallyformPages.h"
#include "params/ModelLibrary.h"
#include "params/StorageSlotDrag.h"

#include <QAction>
#include <QColor>
#include <QDialog>
#include <QFont>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <exception>
#include <mutex>

namespace rq6ui {

namespace gt = algPlatform::GrpcTypes;
using nlohmann::json;

namespace {

// The algorithm numbers this part treats specially. They are compared with currentAlgorithmType
// and used as keys of paramsByAlgorithm, so they have to agree with the numbers used there.
constexpr int kStorageType = 5;
constexpr int kDockingType = 3;
constexpr int kDialogDeadlineMs = 5000;
// The window's own listing gets 2 seconds, against 5 for listing and deleting from the dialog.
// These calls hold centerClientMutex while they run, so a longer deadline also means a longer wait
// for whoever needs the client next.
constexpr int kSyncDeadlineMs = 2000;

using ::uiText;
// Translates first and fills the placeholder afterwards, so the lookup uses the fixed source text
// and not one that already contains a model name. The using declaration above keeps the
// one-argument form visible beside this overload.
QString uiText(const char *source, const QString &argument) { return fillPlaceholders(uiText(source), {argument}); }

// Borrows the bytes without copying. A temporary QByteArray may be passed only if the view is used
// up within the same full expression, as the callers here do.
std::string_view viewOf(const QByteArray &bytes) { return {bytes.constData(), std::size_t(bytes.size())}; }
QByteArray bytesOf(const std::string &text) { return QByteArray::fromStdString(text); }

// Center texts are shown as text: a label never interprets them, a tooltip shows their markup escaped.
QString plainTip(const QString &text) {
    // A text such as "<b>x" would be rendered as markup by a tooltip. It becomes
    // "<qt>&lt;b&gt;x</qt>" and is shown literally; a text Qt would not take for rich text passes
    // unchanged.
    return Qt::mightBeRichText(text) ? QStringLiteral("<qt>%1</qt>").arg(text.toHtmlEscaped()) : text;
}

QLabel *plainLabel(QWidget *parent, const QString &text) {
    auto *label = new QLabel(text, parent);
    // Qt labels guess the format by default. Fixing it to plain text keeps names, paths and error
    // messages that come from the center from being interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Finds a dialog widget by its object name and yields null if there is none of that name and type.
// The names given in openModelLibraryDialog are therefore part of the contract: renaming a widget
// there means changing the lookups too.
template <typename T>
T *child(QDialog *dialog, const char *name) {
    return dialog->findChild<T *>(QLatin1String(name));
}

void setStatus(QDialog *dialog, const QString &text) {
    if (auto *label = child<QLabel>(dialog, "modelManagerStatus")) label->setText(text);
}

// The dialog's buttons for `idle`: while a call runs only the close button works.
void setDialogIdle(QDialog *dialog, bool idle) {
    // Remembered as a property because the list's selection handler reads it back. A selection
    // change during a call then recomputes the buttons without enabling them.
    dialog->setProperty("busy", !idle);
    auto *list = child<QListWidget>(dialog, "modelManagerList");
    const bool hasCurrent = list && list->currentItem();
    if (list) list->setEnabled(idle);
    for (const char *name : {"modelManagerRefresh", "modelManagerUpload"})
        if (auto *button = child<QPushButton>(dialog, name)) button->setEnabled(idle);
    // Choosing and deleting need a current item as well as an idle dialog, so in an empty list
    // both stay disabled.
    for (const char *name : {"modelManagerSelect", "modelManagerDelete"})
        if (auto *button = child<QPushButton>(dialog, name)) button->setEnabled(idle && hasCurrent);
}

// Any exception of a center call becomes its failure, so that the dialog always hears back.
template <typename Call>
gt::Status guardedCall(Call &&call) {
    // Callers treat code 0 as success, so the -1 used here takes the ordinary failure path and its
    // text can be shown in the status line. Without this an exception would skip the queued
    // answer, and the busy or in-flight flag would stay set.
    try {
        return call();
    } catch (const std::exception &e) {
        return {-1, e.what()};
    } catch (...) {
        return {-1, "unexpected failure"};
    }
}

} // namespace

// The questions are plain function objects, so they can be replaced through
// setModelLibraryQuestions without touching the upload and delete code. An empty directory string
// means the user cancelled.
ModelLibraryQuestions defaultModelLibraryQuestions() {
    ModelLibraryQuestions q;
    q.chooseDirectory = [](QWidget *parent, const QString &caption) {
        return QFileDialog::getExistingDirectory(parent, caption, QString(), QFileDialog::ShowDirsOnly);
    };
    q.confirm = [](QWidget *parent, const QString &title, const QString &text) {
        // No is the default button, so pressing Enter without reading neither overwrites nor
        // deletes a model.
        return rq6ui::questionBox(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
               QMessageBox::Yes;
    };
    return q;
}

void Rq6MainWindow::setModelLibraryQuestions(const ModelLibraryQuestions &questions) {
    // Makes a new object instead of changing the old one, so an upload that is still asking its
    // questions keeps the set it started with.
    modelQuestions = std::make_shared<ModelLibraryQuestions>(questions);
}

// The frame and the storage page connect the older name.
void Rq6MainWindow::openModelManager() { openModelLibraryDialog(); }

// Visibility depends on the algorithm and the permission level; being enabled depends on the
// connection, a running model operation and calibration. It has to be called again whenever
// modelOperationBusy changes, as the upload and delete paths do on both sides of their call.
void Rq6MainWindow::updateModelManageAction() {
    auto *action = findChild<QAction *>(QStringLiteral("modelManageAction"));
    if (!action) return;
    action->setVisible(modelManageActionVisible(currentAlgorithmType, permissionLevel));
    action->setEnabled(connection && connection->centerConnected && !modelOperationBusy &&
                       !berthwiseCalibrationRunning());
    action->setText(uiText("算法模型库"));
}

// ---- The dialog

void Rq6MainWindow::openModelLibraryDialog() {
    // The conditions of the menu action are tested again here, because the dialog can also be
    // requested through openModelManager without passing through the action.
    const int type = currentAlgorithmType;
    const std::string folder = modelLibraryFolder(type);
    if (folder.empty() || !connection->centerConnected || modelOperationBusy || berthwiseCalibrationRunning() ||
        !modelManageActionVisible(type, permissionLevel))
        return;

    // A snapshot of the situation the dialog was opened in. The dialog stays open while calls run,
    // so each later step compares the snapshot with the window's present state and gives up when
    // they differ. It is shared because background calls can outlast the dialog.
    auto context = std::make_shared<ModelDialogContext>();
    context->algorithmType = type;
    context->docking = type == kDockingType;
    context->folder = folder;
    context->epoch = connection->streamEpoch.load();
    context->cameraIndex = connection->currentCameraGroupIndex;
    context->storageGeneration = storageDiscardCounter();
    const bool docking = context->docking;
    const QString typeName = algorithmDisplayName(type);

    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("algorithmModelManager"));
    // The dialog destroys itself when closed. This is why each queued answer, and each step after
    // a modal question, tests the dialog again before touching it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(uiText("%1模型库", typeName));
    dialog->resize(620, 490);
    auto *layout = new QVBoxLayout(dialog);

    QLabel *scope = plainLabel(dialog, uiText("%1模型库（同算法虚拟相机共享）", typeName));
    scope->setObjectName(QStringLiteral("modelManagerScope"));
    scope->setProperty("role", QStringLiteral("headTitle"));
    layout->addWidget(scope);

    QLabel *hint = plainLabel(dialog, uiText("选择一个本地模型目录上传；目录名作为模型名，目录内文件将保持原结构。"));
    hint->setProperty("role", QStringLiteral("faint"));
    hint->setVisible(!docking);
    layout->addWidget(hint);

    QLabel *root = plainLabel(dialog, uiText("服务端模型目录：—"));
    root->setObjectName(QStringLiteral("modelManagerRoot"));
    root->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // For docking the server directory is not shown at all; applyModelListing likewise leaves out
    // the root text and the paths in the tooltips.
    if (docking) {
        root->clear();
        root->hide();
    }
    layout->addWidget(root);

    auto *list = new QListWidget(dialog);
    list->setObjectName(QStringLiteral("modelManagerList"));
    layout->addWidget(list, 1);

    auto *progress = new QProgressBar(dialog);
    progress->setRange(0, 100);
    progress->hide();
    layout->addWidget(progress);

    QLabel *status = plainLabel(dialog, QString());
    status->setObjectName(QStringLiteral("modelManagerStatus"));
    layout->addWidget(status);

    auto *row = new QHBoxLayout;
    // The object name is what child() and setDialogIdle look for. The close button gets none, so
    // those functions never disable it.
    const auto button = [&](const char *name, const QString &text) {
        auto *b = new QPushButton(text, dialog);
        if (name) b->setObjectName(QLatin1String(name));
        row->addWidget(b);
        return b;
    };
    QPushButton *refresh = button("modelManagerRefresh", uiText("刷新模型列表"));
    QPushButton *upload = button("modelManagerUpload", docking ? uiText("上传模型…") : uiText("上传模型目录…"));
    QPushButton *select = button("modelManagerSelect", uiText("选用模型"));
    QPushButton *remove = button("modelManagerDelete", uiText("删除模型"));
    row->addStretch(1);
    QPushButton *close = button(nullptr, uiText("关闭"));
    layout->addLayout(row);

    const ModelDialogHandle handle{dialog, context};
    connect(close, &QPushButton::clicked, dialog, &QDialog::close);
    // Recomputes the buttons for the new selection while keeping the present busy state, so
    // selecting something during a call does not make choosing or deleting possible.
    connect(list, &QListWidget::itemSelectionChanged, dialog,
            [dialog] { setDialogIdle(dialog, !dialog->property("busy").toBool()); });
    connect(select, &QPushButton::clicked, dialog, [this, handle] { chooseModelInDialog(handle); });
    connect(list, &QListWidget::itemDoubleClicked, dialog, [this, handle] { chooseModelInDialog(handle); });
    connect(refresh, &QPushButton::clicked, dialog, [this, handle] { refreshModelDialog(handle); });
    connect(upload, &QPushButton::clicked, dialog, [this, handle] { uploadModelFromDialog(handle); });
    connect(remove, &QPushButton::clicked, dialog, [this, handle] { deleteModelFromDialog(handle); });

    // open() shows the dialog and returns at once, unlike exec(), so the first listing is
    // requested right after it.
    dialog->open();
    refreshModelDialog(handle);
}

// Asks for the list in the background and hands the answer to applyModelListing on the window's
// side. The dialog is made busy before the call starts, which also keeps a second refresh from
// being clicked meanwhile.
void Rq6MainWindow::refreshModelDialog(const ModelDialogHandle &handle) {
    const auto &[dialog, context] = handle;
    if (!dialog || connection->streamEpoch.load() != context->epoch) return;
    setDialogIdle(dialog, false);
    setStatus(dialog, uiText("正在获取模型列表…"));
    LiveConnection *live = connection.get();
    runBackground(QString(), [this, live, handle] {
        const auto &context = handle.second;
        gt::ModelListInfo list;
        // An empty JSON object, so that the text is valid JSON even if the call fails before
        // filling the list.
        list.algorithm_models_json = "{}";
        const gt::Status status = guardedCall([&]() -> gt::Status {
            // The client is shared by all center calls, so they run one at a time. The epoch is
            // read again once the lock is held: waiting for it can take as long as another call,
            // and the connection may have changed in that time.
            std::lock_guard<std::mutex> lock(live->centerClientMutex);
            if (live->streamEpoch.load() != context->epoch) return {-1, "connection changed"};
            return live->centerClient.listAlgorithmModels(context->folder, list, kDialogDeadlineMs);
        });
        // Widgets may be touched only on the GUI thread, so the result is copied into a call
        // queued to the window.
        postQueued(this, [this, handle, status, list] { applyModelListing(handle, status, list); });
    });
}

// Rebuilds the list from the center's answer. An answer for a closed dialog or an earlier
// connection is dropped.
void Rq6MainWindow::applyModelListing(const ModelDialogHandle &handle, const gt::Status &status,
                                      const gt::ModelListInfo &list) {
    const auto &[dialog, context] = handle;
    if (!dialog || connection->streamEpoch.load() != context->epoch) return;
    auto *view = child<QListWidget>(dialog, "modelManagerList");
    // Both a failed call and a document that parseModelRepository does not accept end up without a
    // listing. The status code tells the two apart when the reason is worded below.
    const auto listing = status.code == 0 ? parseModelRepository(list.algorithm_models_json, context->folder)
                                          : std::optional<ModelRepositoryListing>();
    if (!listing) {
        // After a failure the dialog stays marked busy and only the refresh button is enabled
        // again. A selection in the old list thus cannot enable choosing or deleting on entries
        // that may be outdated.
        setDialogIdle(dialog, false);
        child<QPushButton>(dialog, "modelManagerRefresh")->setEnabled(true);
        const QString reason = status.code != 0 ? modelErrorText(context->algorithmType, QString::fromStdString(status.message))
                                                : uiText("中台不支持独立算法模型库，请同步更新中台。");
        setStatus(dialog, uiText("获取模型列表失败：%1", reason));
        return;
    }

    // Kept by name, since the items themselves are about to be deleted. A null string means
    // nothing was selected, which differs from an item with an empty text.
    const QString remembered = view->currentItem() ? view->currentItem()->text() : QString();
    {
        // Clearing and refilling would fire the selection handler repeatedly on a half-built list.
        // The call to setDialogIdle at the end computes the buttons once instead.
        const QSignalBlocker blocker(view);
        view->clear();
        QListWidgetItem *current = nullptr;
        for (const json &entry : listing->models) {
            auto *item = new QListWidgetItem(QString::fromStdString(entryText(entry, "name")), view);
            // The whole entry travels with its item as JSON, and chooseModelInDialog parses it
            // back. A choice therefore uses exactly what was listed, without another lookup by
            // name.
            item->setData(Qt::UserRole, QString::fromStdString(rq6outside::writeJson(entry)));
            const QString path = context->docking ? QString() : QString::fromStdString(entryText(entry, "path"));
            if (!path.isEmpty()) item->setToolTip(plainTip(path));
            // A model the center calls invalid cannot be chosen: it must not look like one that can. The name stays
            // the item's text, which uploads compare against.
            const auto valid = entry.find("valid");
            // Only a literal true counts. A missing "valid" or one of another type is treated as
            // invalid, the same test that applyModelChoice makes before it accepts an entry.
            if (valid == entry.end() || !valid->is_boolean() || !valid->get<bool>()) {
                item->setForeground(QColor(0xfb, 0xbf, 0x24));
                QFont font = item->font();
                font.setItalic(true);
                item->setFont(font);
                const QString why = uiText("模型无效，不能选用");
                item->setToolTip(plainTip(path.isEmpty() ? why : why + QLatin1Char('\n') + path));
                item->setData(Qt::AccessibleDescriptionRole, why);
            }
            if (!remembered.isNull() && item->text() == remembered) current = item;
        }
        // The earlier selection survives a refresh if its name is still listed; otherwise the
        // first row is taken, so a list that is not empty always has a current item.
        if (current)
            view->setCurrentItem(current);
        else if (view->count() > 0)
            view->setCurrentRow(0);
    }
    if (!context->docking)
        child<QLabel>(dialog, "modelManagerRoot")->setText(uiText("服务端模型目录：%1", QString::fromStdString(list.resolved_root)));
    setStatus(dialog, translatePlural(QStringLiteral("共 %n 个模型；双击选用模型。"), view->count()));
    // Comes last because it looks at the current item to decide about the choose and delete
    // buttons.
    setDialogIdle(dialog, true);
}

// Reached from the button and from a double click. The dialog stays open afterwards, and the
// status line says whether the choice was taken.
void Rq6MainWindow::chooseModelInDialog(const ModelDialogHandle &handle) {
    const auto &[dialog, context] = handle;
    if (!dialog) return;
    const QListWidgetItem *item = child<QListWidget>(dialog, "modelManagerList")->currentItem();
    if (!item) return;
    const json entry = rq6outside::parseJson(item->data(Qt::UserRole).toString().toStdString());
    if (!entry.is_object()) return;
    const bool chosen = applyModelChoice(*context, entry);
    // Applying a choice reloads views of the window, so the dialog is tested again before its
    // status is written.
    if (!dialog) return;
    setStatus(dialog, chosen ? uiText("已选用模型，保存并下发后生效。")
                             : uiText("无法选用模型，请确认模型有效且仍在原相机页面。"));
}

// Runs in three stages: the questions on the GUI thread, the transfer in the background, and the
// queued completion that frees the window again. Since the questions are modal, every condition is
// tested anew after them.
void Rq6MainWindow::uploadModelFromDialog(const ModelDialogHandle &handle) {
    const auto &[dialog, context] = handle;
    // A lambda, so that each call reads the present state; a stored bool would go stale while a
    // question is open.
    const auto stillOpen = [&] {
        return dialog && connection->streamEpoch.load() == context->epoch && !berthwiseCalibrationRunning();
    };
    if (!stillOpen() || modelOperationBusy) return;
    if (!modelQuestions) modelQuestions = std::make_shared<ModelLibraryQuestions>(defaultModelLibraryQuestions());
    // Holds the set of questions for the whole function, even if setModelLibraryQuestions replaces
    // it while one of them is open.
    const std::shared_ptr<ModelLibraryQuestions> questions = modelQuestions;

    const QString directory =
        questions->chooseDirectory(dialog, context->docking ? uiText("上传模型…") : uiText("选择模型目录"));
    if (!stillOpen() || directory.isEmpty()) return;
    // cleanPath drops a trailing slash: "/models/seg/" becomes "/models/seg" and the name "seg".
    // Without it fileName() would return an empty string for such a path.
    const QString name = QFileInfo(QDir::cleanPath(directory)).fileName();

    bool overwrite = false;
    auto *list = child<QListWidget>(dialog, "modelManagerList");
    for (int i = 0; i < list->count(); ++i) {
        // Compared, case included, with the names of the last listing. Overwriting is passed to
        // the center only after the user has agreed to it.
        if (list->item(i)->text() != name) continue;
        if (!questions->confirm(dialog, uiText("覆盖模型"), uiText("模型“%1”已存在，是否覆盖？", name))) return;
        overwrite = true;
    }
    // The question is modal: the dialog may have gone or the connection changed while it was open.
    if (!stillOpen() || modelOperationBusy) return;

    // Set for the whole window, not just this dialog: it blocks further uploads and deletions,
    // opening the dialog and the menu action until the queued completion clears it.
    modelOperationBusy = true;
    setDialogIdle(dialog, false);
    auto *progress = dialog->findChild<QProgressBar *>();
    progress->setValue(0);
    progress->show();
    updateModelManageAction();
    setStatus(dialog, uiText("正在上传模型“%1”…", name));

    LiveConnection *live = connection.get();
    // Captured by value as a shared pointer, so that the flag stays readable during the transfer,
    // which polls it to learn that the window is closing.
    const std::shared_ptr<std::atomic<bool>> closing = windowClosing;
    const std::string path = directory.toStdString();
    runBackground(QString(), [this, live, handle, closing, path, name, overwrite] {
        const auto &context = handle.second;
        const QPointer<QDialog> dialog = handle.first;
        // Called from within the upload in the background, so it only works out the number and
        // queues the change of the bar. The dialog is checked at delivery, because it may have
        // been closed by then.
        const auto onProgress = [this, dialog](std::uint64_t sent, std::uint64_t total) {
            // Integer division rounds down: 3 of 8 bytes give 37. An empty upload with a total of
            // 0 counts as complete, which also avoids dividing by zero.
            const int percent = total == 0 ? 100 : static_cast<int>(sent * 100 / total);
            postQueued(this, [dialog, percent] {
                if (!dialog) return;
                if (auto *bar = dialog->findChild<QProgressBar *>()) bar->setValue(percent);
            });
        };
        const gt::Status status = guardedCall([&]() -> gt::Status {
            // Held for the entire transfer, so other center calls that need the client wait until
            // the upload has ended.
            std::lock_guard<std::mutex> lock(live->centerClientMutex);
            if (live->streamEpoch.load() != context->epoch) return {-1, "connection changed"};
            std::string modelPath;
            std::uint64_t received = 0, fileCount = 0;
            return live->centerClient.uploadAlgorithmModel(path, name.toStdString(), overwrite, modelPath, received,
                                                           fileCount, onProgress, [closing] { return closing->load(); },
                                                           context->algorithmType);
        });
        postQueued(this, [this, handle, status] {
            // Cleared before the dialog is looked at. If this came after the return below, closing
            // the dialog during an upload would leave the window busy for good.
            modelOperationBusy = false;
            updateModelManageAction();
            const auto &[dialog, context] = handle;
            if (!dialog || connection->streamEpoch.load() != context->epoch) return;
            dialog->findChild<QProgressBar *>()->hide();
            setDialogIdle(dialog, true);
            if (status.code != 0) {
                setStatus(dialog, uiText("模型上传失败：%1", modelErrorText(context->algorithmType, QString::fromStdString(status.message))));
                return;
            }
            // Two listings follow: one fills the dialog again, the other lets the window
            // synchronise the storage model information with the changed library.
            refreshModelDialog(handle);
            refreshModelLibrary();
        });
    });
}

// Follows the pattern of the upload: ask, test again, set busy, call in the background, and free
// the window in the queued completion.
void Rq6MainWindow::deleteModelFromDialog(const ModelDialogHandle &handle) {
    const auto &[dialog, context] = handle;
    // The order of the tests matters: the dialog comes first, because the last operand looks for
    // the list inside it. A current item is required too, so both checks also cover an emptied
    // list.
    const auto stillOpen = [&] {
        return dialog && connection->streamEpoch.load() == context->epoch && !berthwiseCalibrationRunning() &&
               child<QListWidget>(dialog, "modelManagerList")->currentItem();
    };
    if (!stillOpen() || modelOperationBusy) return;
    if (!modelQuestions) modelQuestions = std::make_shared<ModelLibraryQuestions>(defaultModelLibraryQuestions());
    // Copied before the question is asked, so the model deleted is the one named in the question
    // even if the selection changes meanwhile.
    const QString name = child<QListWidget>(dialog, "modelManagerList")->currentItem()->text();
    if (!modelQuestions->confirm(dialog, uiText("删除模型"),
                                 uiText("确定删除模型“%1”？正在被虚拟相机使用的模型不能删除。", name)))
        return;
    if (!stillOpen() || modelOperationBusy) return;

    modelOperationBusy = true;
    setDialogIdle(dialog, false);
    updateModelManageAction();
    LiveConnection *live = connection.get();
    runBackground(QString(), [this, live, handle, name] {
        const auto &context = handle.second;
        const gt::Status status = guardedCall([&]() -> gt::Status {
            std::lock_guard<std::mutex> lock(live->centerClientMutex);
            if (live->streamEpoch.load() != context->epoch) return {-1, "connection changed"};
            return live->centerClient.deleteAlgorithmModel(context->algorithmType, name.toStdString(),
                                                           kDialogDeadlineMs);
        });
        postQueued(this, [this, handle, status] {
            // As with the upload, cleared first, so that a closed dialog or a new connection
            // cannot keep the window busy.
            modelOperationBusy = false;
            updateModelManageAction();
            const auto &[dialog, context] = handle;
            if (!dialog || connection->streamEpoch.load() != context->epoch) return;
            setDialogIdle(dialog, true);
            if (status.code != 0) {
                setStatus(dialog, uiText("模型删除失败：%1", modelErrorText(context->algorithmType, QString::fromStdString(status.message))));
                return;
            }
            refreshModelDialog(handle);
            refreshModelLibrary();
        });
    });
}

// ---- Model choices in the parameter documents

void Rq6MainWindow::applyModelParams(const QByteArray &json) {
    // The old value is restored instead of simply writing false, so that in a nested call the
    // inner one does not lift the guard while the outer is still applying. refreshModelLibrary
    // reads the flag and starts no listing while it is set.
    const bool wasApplying = modelParamsApplying;
    modelParamsApplying = true;
    applyCachedParams(json);
    modelParamsApplying = wasApplying;
}

// Writes a listed model into the parameters of the algorithm the dialog was opened for, and
// returns false without changing them if the choice no longer fits. Docking goes through its own
// parameter object, storage through applyStorageModelSelection, and the rest through a path
// written into the current JSON document.
bool Rq6MainWindow::applyModelChoice(const ModelDialogContext &context, const json &entry) {
    // The dialog can outlive a change of algorithm, camera or connection. Without this comparison
    // the path would be written into the parameters of a different page.
    if (currentAlgorithmType != context.algorithmType || connection->currentCameraGroupIndex != context.cameraIndex ||
        connection->streamEpoch.load() != context.epoch || berthwiseCalibrationRunning())
        return false;
    const std::string path = entryText(entry, "path");
    const auto valid = entry.find("valid");
    if (path.empty() || valid == entry.end() || !valid->is_boolean() || !valid->get<bool>()) return false;

    if (context.algorithmType == kDockingType && berthwiseParams) {
        berthwiseParams->setModelPath(QString::fromStdString(path));
        return true;
    }
    if (context.algorithmType == kStorageType) {
        // The counter was recorded when the dialog opened. If it has moved since, the storage
        // edits this choice referred to have been discarded, and the choice is refused.
        if (storageDiscardCounter() != context.storageGeneration) return false;
        const auto config = entry.find("config");
        // A listing entry without a "config" passes an empty object, so the receiver always gets
        // valid JSON.
        return applyStorageModelSelection(
            QString::fromStdString(path), bytesOf(rq6outside::writeJson(config != entry.end() ? *config : json::object())));
    }
    // The temporary returned by currentParamsJson lives until the end of this statement, which is
    // long enough for the borrowed view.
    const auto written = withChosenModelPath(viewOf(currentParamsJson()), path);
    if (!written) return false;
    const QByteArray text = bytesOf(*written);
    connection->paramsByAlgorithm.insert(context.algorithmType, text);
    applyModelParams(text);
    return true;
}

// Puts the path and the model's configuration into the storage parameters and marks them as
// changed. It needs cached storage parameters and the global form, and it refuses an empty path
// and permission level 1.
bool Rq6MainWindow::applyStorageModelSelection(const QString &modelPath, const QByteArray &configJson) {
    const QString trimmed = modelPath.trimmed();
    if (currentAlgorithmType != kStorageType || trimmed.isEmpty() || permissionLevel == 1 ||
        !connection->paramsByAlgorithm.contains(kStorageType) || !stockGlobalForm)
        return false;
    // The editor is set before the editors are stored. In the other order the store would still
    // read the previous path, and the document built next would be based on it.
    stockGlobalForm->stkModelPath->setText(trimmed);
    storeStorageParamsFromEditors();
    const json params = withStorageModelConfig(rq6outside::parseJson(buildStorageParamsJson()),
                                               modelPath.toStdString(), viewOf(configJson));
    if (!params.is_object()) return false;
    const QByteArray text = bytesOf(rq6outside::writeJson(params, 2));
    connection->paramsByAlgorithm.insert(kStorageType, text);
    {
        // The document is applied through applyModelParams below, so the text change itself must
        // not trigger handlers as if the user had typed it.
        const QSignalBlocker blocker(form->rawJson);
        form->rawJson->setPlainText(QString::fromUtf8(text));
    }
    applyModelParams(text);
    // The choice exists only in the window so far; the dirty mark shows that it still has to be
    // saved and deployed.
    setStorageDirty(true);
    return true;
}

// Merges model information from the center into the storage parameters, provided it belongs to the
// model path they currently name. Unlike a choice by the user it does not set the dirty mark. It
// returns false if either document is not an object or the paths differ.
bool Rq6MainWindow::writeModelInfoToParams(const QByteArray &json) {
    const nlohmann::json incoming = rq6outside::parseJson(viewOf(json));
    if (!incoming.is_object()) return false;
    nlohmann::json current = rq6outside::parseJson(buildStorageParamsJson());
    if (!current.is_object()) return false;
    const std::string path = entryText(incoming, "model_path");
    // Information about one model must not be attached to the path of another, for instance when
    // the path was edited while the listing was under way.
    if (entryText(current, "model_path") != path) {
        // Said by the synchronisation, not in answer to the user: the next fetch, which may have replaced the path,
        // must not find this line holding the footer.
        appendLog(uiText("[WARN] 模型路径已修改，请先下发全局配置，再获取模型类别。"), LogOrigin::Program);
        return false;
    }
    replaceModelInfo(current, incoming);
    if (storage) {
        nlohmann::json deployed = rq6outside::parseJson(viewOf(storage->deployedParams));
        // The deployed copy receives the same information, but only if it names the same model.
        // Updating just the current document would make the two differ although the user has
        // changed nothing.
        if (deployed.is_object() && entryText(deployed, "model_path") == path) {
            replaceModelInfo(deployed, incoming);
            storage->deployedParams = bytesOf(rq6outside::writeJson(deployed));
        }
    }
    const QByteArray text = bytesOf(rq6outside::writeJson(current, 2));
    connection->paramsByAlgorithm.insert(kStorageType, text);
    {
        const QSignalBlocker blocker(form->rawJson);
        form->rawJson->setPlainText(QString::fromUtf8(text));
    }
    applyModelParams(text);
    return true;
}

// ---- The window's repository synchronisation

void Rq6MainWindow::refreshModelLibrary() {
    // Done before any of the returns below, so the menu action is brought up to date even when no
    // listing is started.
    updateModelManageAction();
    // A reload of the views that this synchronisation (or a choice) caused must not start the next listing.
    if (modelParamsApplying) return;
    const std::string folder = modelLibraryFolder(currentAlgorithmType);
    // One listing at a time. A request made while another runs is dropped here;
    // onModelLibrarySynchronised starts a new one if the algorithm's library or the connection
    // changed in the meantime.
    if (folder.empty() || !connection->centerConnected || modelListInFlight) return;
    modelListInFlight = true;
    // Folder and epoch travel with the call, so the answer can be matched against the state at
    // delivery. This call does not test the epoch under the lock; the receiving side does it.
    const std::uint64_t epoch = connection->streamEpoch.load();
    LiveConnection *live = connection.get();
    runBackground(QString(), [this, live, folder, epoch] {
        gt::ModelListInfo list;
        const gt::Status status = guardedCall([&]() -> gt::Status {
            std::lock_guard<std::mutex> lock(live->centerClientMutex);
            return live->centerClient.listAlgorithmModels(folder, list, kSyncDeadlineMs);
        });
        postQueued(this, [this, status, list, folder, epoch] { onModelLibrarySynchronised(status, list, folder, epoch); });
    });
}

void Rq6MainWindow::onModelLibrarySynchronised(const gt::Status &status, const gt::ModelListInfo &list,
                                               const std::string &folder, std::uint64_t epoch) {
    // Has to be cleared before the restart below, since refreshModelLibrary returns at once while
    // it is set.
    modelListInFlight = false;
    // The answer belongs to another library or connection. It is thrown away, and a listing for
    // the present state is requested in its place.
    if (connection->streamEpoch.load() != epoch || modelLibraryFolder(currentAlgorithmType) != folder) {
        refreshModelLibrary();
        return;
    }
    // A failed synchronisation is dropped silently, as nobody asked for it. Only storage
    // parameters take anything from the listing, and only once they are in the cache.
    if (status.code != 0 || currentAlgorithmType != kStorageType ||
        !connection->paramsByAlgorithm.contains(kStorageType))
        return;
    const auto listing = parseModelRepository(list.algorithm_models_json, folder, false);
    if (!listing) return;
    // Looks up the information for the model that the cached parameters use. Without a result
    // nothing is written and the document keeps what it has.
    const auto info =
        storageModelInfo(rq6outside::parseJson(viewOf(connection->paramsByAlgorithm.value(kStorageType))), *listing);
    if (info) writeModelInfoToParams(bytesOf(rq6outside::writeJson(*info)));
}

// ---- The storage slot drag pad

namespace {

// A copy of just the fields a drag needs. The drag functions change the copy, so a refused drag
// leaves the slot as it was.
DraggedSlot draggedOf(const StorageTarget &slot) {
    return {slot.rule, slot.has2d, slot.has3d, slot.coord2d, slot.coord3d};
}

} // namespace

// Moves the selected slot in the plane. The configured 2D and 3D steps are both handed over, and
// dragSlotInPlane works out from the slot's rule and regions what to move. Without a selected
// slot, or if the drag is refused, nothing is committed.
void Rq6MainWindow::onStorageSlotDragged(const QPointF &delta) {
    if (!storage || !stockConfigForm) return;
    StorageTarget *slot = nullptr;
    const QString id = currentStorageSlotId();
    for (StorageTarget &candidate : storage->slotList)
        if (!id.isEmpty() && candidate.id == id) {
            slot = &candidate;
            break;
        }
    if (!slot) return;
    DraggedSlot moved = draggedOf(*slot);
    if (!dragSlotInPlane(moved, stockConfigForm->stkStep2d->value(), stockConfigForm->stkStep3d->value(), delta.x(),
                         delta.y()))
        return;
    // Both shapes are copied back, since the caller does not know which of them the drag has
    // moved.
    slot->coord2d = moved.rect;
    slot->coord3d = moved.box;
    commitStorageSlots();
    loadSelectedSlotIntoEditor();
}

// The vertical counterpart takes only the 3D step and writes back only the box, because an image
// rectangle has no height to move along.
void Rq6MainWindow::onStorageSlotDraggedZ(double up) {
    if (!storage || !stockConfigForm) return;
    const QString id = currentStorageSlotId();
    if (id.isEmpty()) return;
    for (StorageTarget &slot : storage->slotList) {
        if (slot.id != id) continue;
        DraggedSlot moved = draggedOf(slot);
        if (!dragSlotVertically(moved, stockConfigForm->stkStep3d->value(), up)) return;
        slot.coord3d = moved.box;
        // The same order as after a drag in the plane: commit the slot first, then reload the
        // editor so that it shows the committed numbers.
        commitStorageSlots();
        loadSelectedSlotIntoEditor();
        return;
    }
}

} // namespace rq6ui
