// The shipped translations are complete where it shows: the whole window against a fake center (connected, two
// cameras, results arriving), every dialog it opens and the batch tool are built and shown in English, Japanese and
// Vietnamese with the miss record on, and no Chinese text may come through `translate` without its translation.
//
// To cover a new window or dialog, add one line to kDialogs below: a name for the failure message and how the main
// window opens it. Modal dialogs and the message boxes they raise are walked and closed while they are up.
#include "TranslationTestEnvironment.h"

#include "app/Rq6MainWindow.h"
#include "app/Rq6MainWindowForm.h"
#include "app/Theme.h"
#include "app/VisibleTexts.h"
#include "app/i18n/LanguageManager.h"
#include "live/LiveConnection.h"
#include "live/LiveViewState.h"
#include "protocols/ProtocolConfigDialog.h"
#include "support/FakeCenter.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace rq6ui;
using rq6test::FakeCenter;

namespace {

QStringList shippedTranslationFiles() {
    QStringList files;
    const QDir folder(QStringLiteral(RQ6_SHIPPED_I18N_DIR));
    for (const QString &name : folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
        files << folder.filePath(name);
    return files;
}

[[maybe_unused]] ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new TranslationTestEnvironment(
        {"app_translation_check_test", QStringLiteral("rq6 translation check"), nullptr, 0, QStringLiteral("zh-CN"),
         [](QApplication &app) { applyDarkTheme(app); }, shippedTranslationFiles()}));

// Names and messages a center sends stay as sent; the fake center's algorithm catalog and export categories carry
// Chinese names, which the window shows as they are.
const QSet<QString> kCenterTexts = {"通用算法", "拆垛",     "人员安全", "托盘对接", "拣选",
                                    "库位监测", "体积测量", "相机数据", "算法日志", "中心日志"};

bool waitUntil(const std::function<bool()> &done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void settle(int ms) {
    waitUntil([] { return false; }, ms);
}

struct Misses {
    QMutex lock;
    QStringList texts; // "where: text"
    QString where = QStringLiteral("window");
};

struct DialogOpener {
    const char *name;
    std::function<void(Rq6MainWindow &)> open;
};

ProtocolConfigDialog *protocolDialogOf(Rq6MainWindow &window) {
    return window.findChild<ProtocolConfigDialog *>(QStringLiteral("protocolConfigDialog"));
}

const DialogOpener kDialogs[] = {
    {"device connection", [](Rq6MainWindow &w) { w.openDeviceConnect(); }},
    {"camera groups", [](Rq6MainWindow &w) { w.openCameraGroupsDialog(); }},
    {"new camera group", [](Rq6MainWindow &w) { w.openCameraGroupCreateDialog(); }},
    {"virtual camera configuration",
     [](Rq6MainWindow &w) {
         const auto &groups = w.liveConnection().cameraGroups;
         if (!groups.empty()) w.openVcamConfigDialog(QString::fromStdString(groups.front().camera_id));
     }},
    {"base camera IP",
     [](Rq6MainWindow &w) {
         const auto &groups = w.liveConnection().cameraGroups;
         if (!groups.empty() && !groups.front().base_cameras.empty())
             w.openCameraIpEditor(groups.front().base_cameras.front());
     }},
    {"base camera template", [](Rq6MainWindow &w) { w.openCameraTemplateDialog(); }},
    {"protocols", [](Rq6MainWindow &w) { w.openProtocolConfigDialog(); }},
    {"new trigger protocol",
     [](Rq6MainWindow &w) {
         if (ProtocolConfigDialog *d = protocolDialogOf(w)) d->addTrigger();
     }},
    {"new forwarding protocol",
     [](Rq6MainWindow &w) {
         if (ProtocolConfigDialog *d = protocolDialogOf(w)) d->addPublisher();
     }},
    {"custom protocols",
     [](Rq6MainWindow &w) {
         if (ProtocolConfigDialog *d = protocolDialogOf(w)) d->openRuleEditor();
     }},
    {"export", [](Rq6MainWindow &w) { w.openExportDialog(); }},
    {"result browser", [](Rq6MainWindow &w) { w.openResultBrowserDialog(); }},
    {"center upgrade", [](Rq6MainWindow &w) { w.openCenterUpgrade(); }},
    {"batch tool", [](Rq6MainWindow &w) { w.openBatchManager(); }},
    {"point cloud rendering", [](Rq6MainWindow &w) { w.openCloudRenderSettings(); }},
    {"permission", [](Rq6MainWindow &w) { w.openPermissionDialog(); }},
    {"expert password", [](Rq6MainWindow &w) { w.openExpertPasswordSettings(); }},
    {"softpack templates", [](Rq6MainWindow &w) { w.openSoftpackDialog(); }},
};

class TranslationCheck : public ::testing::TestWithParam<const char *> {
protected:
    static void SetUpTestSuite() {
        QSettings().clear();
        rq6test::FakeCenterOptions options;
        options.camerasPerGroup = 2;
        options.stream.intervalMs = 50;
        options.stream.algorithmType = 1;
        center = new FakeCenter(options);
        ASSERT_TRUE(center->start());
        qputenv("RQ6_CENTER_HOST_OVERRIDE", QByteArray::fromStdString(center->host()));
        qputenv("RQ6_CENTER_PORT_OVERRIDE", QByteArray::number(center->port()));
        // The highest level, so that every dialog opens instead of asking for a password.
        qputenv("RQ6_PERMISSION_LEVEL_OVERRIDE", "3");
        window = new Rq6MainWindow;
        window->resize(1366, 728);
        window->show();
        for (QCheckBox *chip : {window->ui()->chipRaw, window->ui()->chipResultRgb, window->ui()->chipDepthCloud,
                                window->ui()->chipResultCloud})
            chip->setChecked(true);
        ASSERT_TRUE(waitUntil(
            [] {
                const LiveViewState &live = window->liveViewState();
                return live.latestDepthByCamera.size() == 2 && live.latestResult != nullptr;
            },
            60000));
    }
    static void TearDownTestSuite() {
        delete window;
        window = nullptr;
        qunsetenv("RQ6_CENTER_HOST_OVERRIDE");
        qunsetenv("RQ6_CENTER_PORT_OVERRIDE");
        qunsetenv("RQ6_PERMISSION_LEVEL_OVERRIDE");
        delete center;
        center = nullptr;
        LanguageManager::instance().setLanguage(QStringLiteral("zh-CN"));
    }

    // Japanese writes with Han characters too: in a Japanese window only a character that none of the Japanese
    // translations uses (机, 组, 个 ...) gives a Chinese text away.
    static QSet<QChar> hanOfJapaneseTranslations() {
        QSet<QChar> used;
        QFile file(QStringLiteral(RQ6_SHIPPED_I18N_DIR "/ja-JP.json"));
        if (!file.open(QIODevice::ReadOnly)) return used;
        const QJsonObject texts = QJsonDocument::fromJson(file.readAll()).object().value("source_texts").toObject();
        for (const QJsonValue &entry : texts) {
            for (QChar c : entry.toObject().value("ja-JP").toString())
                if (c.script() == QChar::Script_Han) used.insert(c);
        }
        return used;
    }

    static bool looksChinese(const QString &text) {
        static const QSet<QChar> japanese = hanOfJapaneseTranslations();
        const bool inJapanese = LanguageManager::instance().currentLanguage() == QLatin1String("ja-JP");
        QString rest = text;
        for (const QString &name : kCenterTexts) rest.remove(name); // a center's name, also inside composed texts
        return std::any_of(rest.cbegin(), rest.cend(), [&](QChar c) {
            return c.script() == QChar::Script_Han && !(inJapanese && japanese.contains(c));
        });
    }

    // Texts shown in Chinese.
    static QStringList chineseTexts(QWidget *root) {
        QStringList found;
        for (const QString &text : visibleWidgetTexts(root)) {
            if (looksChinese(text)) found << QString(text).replace(QLatin1Char('\n'), QStringLiteral("⏎"));
        }
        return found;
    }

    // The dialog's texts once its first answers from the center are in, then it is closed.
    static void walkAndClose(QWidget *dialog, QStringList *shownInChinese) {
        QPointer<QWidget> guard(dialog);
        settle(400);
        if (!guard) return;
        LanguageManager::retranslateTree(guard);
        for (const QString &text : chineseTexts(guard)) *shownInChinese << guard->objectName() + QStringLiteral(": ") + text;
        if (auto *d = qobject_cast<QDialog *>(guard.data())) d->reject();
        if (guard) guard->close();
    }

    static QSet<QWidget *> visibleWindows() {
        QSet<QWidget *> found;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w != window) found.insert(w);
        }
        return found;
    }

    static FakeCenter *center;
    static Rq6MainWindow *window;
};

FakeCenter *TranslationCheck::center = nullptr;
Rq6MainWindow *TranslationCheck::window = nullptr;

TEST_P(TranslationCheck, EveryTextOfTheWindowAndItsDialogsHasATranslation) {
    const QString language = QString::fromLatin1(GetParam());
    LanguageManager &manager = LanguageManager::instance();
    manager.setLanguage(QStringLiteral("zh-CN"));

    auto misses = std::make_shared<Misses>();
    LanguageManager::setMissRecorder([misses](const QString &, const QString &text) {
        QString rest = text;
        for (const QString &name : kCenterTexts) rest.remove(name); // a center's name inside a composed text
        if (!rest.contains(QRegularExpression(QStringLiteral("\\p{Han}")))) return;
        QMutexLocker lock(&misses->lock);
        misses->texts << misses->where + QStringLiteral(": ") + QString(text).replace(QLatin1Char('\n'), QStringLiteral("⏎"));
    });
    const auto at = [&](const QString &where) {
        QMutexLocker lock(&misses->lock);
        misses->where = where;
    };

    manager.setLanguage(language);
    settle(300);
    window->retranslateRuntimeTexts();
    LanguageManager::retranslateTree(window);

    // Modal dialogs and the questions they ask run their own event loop: a watcher walks and closes them there.
    QStringList shownInChinese;
    // Marked on the object itself: a dialog on the stack may take the address of one closed before.
    const char *walked = "_rq6_translation_check_walked";
    QTimer modalWatcher;
    modalWatcher.setInterval(50);
    QObject::connect(&modalWatcher, &QTimer::timeout, &modalWatcher, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal->property(walked).toBool()) return;
        modal->setProperty(walked, true);
        walkAndClose(modal, &shownInChinese);
    });
    modalWatcher.start();

    for (const DialogOpener &dialog : kDialogs) {
        SCOPED_TRACE(dialog.name);
        at(QString::fromLatin1(dialog.name));
        const QSet<QWidget *> before = visibleWindows();
        dialog.open(*window);
        settle(100);
        QList<QPointer<QWidget>> opened;
        for (QWidget *w : visibleWindows() - before) opened << w;
        for (const QPointer<QWidget> &w : opened) {
            // The protocol dialog stays open for its sub-dialogs that follow; it is walked and closed last.
            if (w && !qobject_cast<ProtocolConfigDialog *>(w.data())) walkAndClose(w, &shownInChinese);
        }
    }
    modalWatcher.stop();
    if (ProtocolConfigDialog *protocols = protocolDialogOf(*window)) {
        at(QStringLiteral("protocols"));
        QPointer<ProtocolConfigDialog> closing(protocols);
        walkAndClose(protocols, &shownInChinese);
        // Gone before the next language opens it again: the window would otherwise bring back the closed one.
        waitUntil(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return closing.isNull();
            },
            5000);
    }

    at(QStringLiteral("window"));
    settle(300);
    LanguageManager::retranslateTree(window);
    LanguageManager::setMissRecorder({});

    shownInChinese << chineseTexts(window);

    // What a user sees must be in the language. The miss record tells where each such text came from: a text
    // missing from i18n/<language>.json, or one composed before it was translated.
    QMutexLocker lock(&misses->lock);
    EXPECT_TRUE(shownInChinese.isEmpty())
        << shownInChinese.size() << " texts shown untranslated in " << language.toStdString() << ":\n"
        << shownInChinese.join(QLatin1Char('\n')).toStdString() << "\n\nmissed by translate():\n"
        << misses->texts.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(ShippedLanguages, TranslationCheck, ::testing::Values("en-US", "ja-JP", "vi-VN"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return QString::fromLatin1(info.param).remove(QLatin1Char('-')).toStdString();
                         });

} // namespace
