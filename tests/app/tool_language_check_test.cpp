// The batch tool and the rule editor as a user drives them, in every shipped language, against a fake center: the
// texts they set after they were shown must be in the language (the miss record names any that is not), and the
// batch tool fits a 1366x768 panel with every tab whole and three rows of its table and log in view.
#include "LayoutFaults.h"
#include "TranslationTestEnvironment.h"
#include "WalkSupport.h"

#include "app/Theme.h"
#include "app/i18n/BackendErrors.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/TextForms.h"
#include "batch/BatchCenterUpgradeDialog.h"
#include "batch/BatchPrompts.h"
#include "batch/ParameterReplace.h"
#include "batch/SshUpgrade.h"
#include "maintenance/ExportFilters.h"
#include "params/AlgorithmCatalog.h"
#include "live/ConnectionTexts.h"
#include "live/CurrentFrameExport.h"
#include "protocols/ProtocolConfigDialog.h"
#include "protocols/RuleProtocolEditorDialog.h"
#include "support/ClosedPort.h"
#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"
#include "support/UpgradePackages.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFile>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMutex>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using rq6batch::BatchCenterUpgradeDialog;
using rq6test::waitUntil;

namespace {

[[maybe_unused]] ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new TranslationTestEnvironment(
        {"app_tool_language_check_test", QStringLiteral("rq6 tool language check"), nullptr, 0,
         QStringLiteral("zh-CN"), [](QApplication &app) { rq6ui::applyDarkTheme(app); },
         rq6test::shippedTranslationFiles()}));

const QSize kScreen(1366, 728); // a 768-pixel screen less a 40-pixel task bar

// Japanese writes with Han characters too: in a Japanese window only a character that none of the Japanese
// translations uses gives a Chinese text away.
bool looksChinese(const QString &text) {
    static const QSet<QChar> japanese = [] {
        QSet<QChar> used;
        QFile file(QStringLiteral(RQ6_SHIPPED_I18N_DIR "/ja-JP.json"));
        if (!file.open(QIODevice::ReadOnly)) return used;
        const QJsonObject texts = QJsonDocument::fromJson(file.readAll()).object().value("source_texts").toObject();
        for (const QJsonValue &entry : texts)
            for (QChar c : entry.toObject().value("ja-JP").toString())
                if (c.script() == QChar::Script_Han) used.insert(c);
        return used;
    }();
    const bool inJapanese = LanguageManager::instance().currentLanguage() == QLatin1String("ja-JP");
    return std::any_of(text.cbegin(), text.cend(), [&](QChar c) {
        return c.script() == QChar::Script_Han && !(inJapanese && japanese.contains(c));
    });
}

// Every Chinese text that `translate` had no entry for while the record is on, with the step it was met in.
class MissRecord {
public:
    MissRecord() {
        LanguageManager::setMissRecorder([this](const QString &, const QString &text) {
            if (!text.contains(QRegularExpression(QStringLiteral("\\p{Han}")))) return;
            QMutexLocker hold(&lock);
            texts << step + QStringLiteral(": ") + text;
        });
    }
    ~MissRecord() { LanguageManager::setMissRecorder({}); }
    void at(const QString &where) {
        QMutexLocker hold(&lock);
        step = where;
    }
    QString all() {
        QMutexLocker hold(&lock);
        return texts.join(QLatin1Char('\n'));
    }

private:
    QMutex lock;
    QString step;
    QStringList texts;
};

// What a person reads in the window now: titles, labels, buttons, tabs, the current entries of choice boxes, the
// placeholders of fields, column titles, every cell and every line of its logs.
QStringList shownTexts(QWidget *window) {
    QStringList texts{window->windowTitle()};
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisible()) continue;
        if (auto *label = qobject_cast<QLabel *>(w)) texts << label->text();
        if (auto *button = qobject_cast<QAbstractButton *>(w)) texts << button->text();
        if (auto *combo = qobject_cast<QComboBox *>(w)) texts << combo->currentText();
        if (auto *edit = qobject_cast<QLineEdit *>(w)) texts << edit->placeholderText();
        if (auto *bar = qobject_cast<QTabBar *>(w))
            for (int i = 0; i < bar->count(); ++i) texts << bar->tabText(i);
        if (auto *log = qobject_cast<QPlainTextEdit *>(w); log && log->isReadOnly())
            texts << log->toPlainText().split(QLatin1Char('\n')) << log->placeholderText();
        if (auto *table = qobject_cast<QTableWidget *>(w)) {
            for (int c = 0; c < table->columnCount(); ++c) {
                if (const QTableWidgetItem *title = table->horizontalHeaderItem(c)) texts << title->text();
                for (int r = 0; r < table->rowCount(); ++r)
                    if (const QTableWidgetItem *item = table->item(r, c)) texts << item->text();
            }
        }
    }
    texts.removeAll(QString());
    return texts;
}

// Each shipped translation; the layout is checked in Chinese too.
class ToolLanguageCheck : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override { LanguageManager::instance().setLanguage(QString::fromLatin1(GetParam())); }
    void TearDown() override { LanguageManager::instance().setLanguage(QStringLiteral("zh-CN")); }
    QString language() const { return QString::fromLatin1(GetParam()); }
};

// The batch tool sets most of its texts after it was shown (a tab's start button, the hint under a typed key, the
// upgrade mode's texts, every run's rows, log and summary, the cancel notice); nothing translates those later, so
// each must be in the language where it is set. It is driven as a user drives it: each tab, typed keys, both
// upgrade modes, a scan, an apply, a camera parameter run, an empty template, a cancelled scan, a scan of a center
// that refuses the connection and of one that answers too late, and an upgrade whose package the center refuses.
// Latin-script languages also read with their own commas, colons and brackets, and with their words apart; and
// what a center, the network or the system says in English (a state word, a gRPC failure, a refusal) reads in the
// window's language.
TEST_P(ToolLanguageCheck, TheBatchToolSpeaksTheLanguageThroughEveryTabRunAndCancel) {
    MissRecord misses;
    rq6test::FakeCenter center;
    ASSERT_TRUE(center.start());
    center.editState([](rq6test::FakeCenterState &state) {
        for (auto &group : state.groups) {
            auto *param = group.info.mutable_param_with_pose()->add_params();
            param->set_algorithm_type(static_cast<algPlatformGrpc::AlgorithmType>(5));
            param->set_param_json(R"({"damping": 3})");
        }
    });
    QStringList warnings;
    rq6batch::BatchPrompts prompts;
    prompts.warning = prompts.critical = [&warnings](QWidget *, const QString &title, const QString &text) {
        warnings << title << text.split(QLatin1Char('\n'));
    };
    prompts.question = [](QWidget *, const QString &, const QString &) { return true; };
    // No blank in the folder's name: the random letters after one would be read as words of the window.
    QTemporaryDir backups(QDir::tempPath() + QStringLiteral("/rq6-batch-backups-XXXXXX"));
    const QString package = backups.filePath(QStringLiteral("rq6-center-2.0.0.tar.gz"));
    {
        QFile file(package);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const std::string bytes = rq6test::tarGzPackage(1500);
        file.write(bytes.data(), qint64(bytes.size()));
    }
    prompts.openFile = [&package](QWidget *, const QString &, const QString &) { return package; };
    auto tool = std::make_unique<BatchCenterUpgradeDialog>(0, nullptr, prompts);
    tool->setBackupBaseFolder([&backups] { return backups.path(); });
    tool->show();
    ASSERT_TRUE(waitUntil([&] { return tool->isVisible(); }));

    const bool latin = language() != QLatin1String("ja-JP");
    const QRegularExpression fullWidth(QStringLiteral("[，：；（）、。]"));
    const QRegularExpression joinedWords(QStringLiteral("[a-z]{3}[A-Z][a-z]{2}"));
    // A clause after a semicolon goes on the sentence: a capital there is a word composed in as a heading.
    const QRegularExpression capitalAfterSemicolon(QStringLiteral(";\\s\\p{Lu}\\p{Ll}"));
    const bool english = language() == QLatin1String("en-US");
    const QRegularExpression centerEnglish(
        QStringLiteral("\\b(healthy|running|idle|failed to connect|deadline exceeded|connection refused|"
                       "no such file or directory|cannot be unpacked)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList wrong;
    const auto look = [&](const QString &step) {
        misses.at(step);
        const QStringList texts = shownTexts(tool.get()) + warnings;
        warnings.clear();
        for (const QString &text : texts) {
            QString words = text;
            words.remove(QRegularExpression(QStringLiteral("/\\S*"))); // paths hold names such as "RQ6BatchManager"
            if (looksChinese(text) ||
                (latin && (text.contains(fullWidth) || words.contains(joinedWords) ||
                           words.contains(capitalAfterSemicolon))) ||
                (!english && words.contains(centerEnglish)))
                wrong << step + QStringLiteral(": ") + QString(text).replace(QLatin1Char('\n'), QStringLiteral("⏎"));
        }
    };
    const auto runTo = [&](QPushButton *button, const QString &step) {
        button->click();
        ASSERT_TRUE(waitUntil([&] { return !tool->isRunning(); })) << step.toStdString();
        look(step);
    };

    for (int tab = 0; tab < tool->pageTabs->count(); ++tab) {
        tool->pageTabs->setCurrentIndex(tab);
        look(QStringLiteral("tab %1").arg(tab));
    }
    tool->pageTabs->setCurrentIndex(1);
    for (int mode : {1, 0}) {
        tool->upgradeModeCombo->setCurrentIndex(mode);
        look(QStringLiteral("upgrade mode %1").arg(mode));
    }

    tool->pageTabs->setCurrentIndex(0);
    tool->targetsEdit->setPlainText(QStringLiteral("127.0.0.1:%1").arg(center.port()));
    for (const char *key : {"3d_pt_count_thresh", "a_key_of_its_own", "damping"}) {
        tool->keyCombo->setEditText(QString::fromLatin1(key));
        look(QStringLiteral("key %1").arg(QString::fromLatin1(key)));
    }
    tool->valueEdit->setText(QStringLiteral("4"));
    runTo(tool->startButton, QStringLiteral("after a scan"));
    ASSERT_TRUE(tool->applyButton->isEnabled()) << "the scan found nothing to apply";
    runTo(tool->applyButton, QStringLiteral("after an apply"));

    tool->pageTabs->setCurrentIndex(3);
    tool->cameraTypeCombo->setCurrentIndex(tool->cameraTypeCombo->findData(-1));
    tool->cameraTemplateEdit->setPlainText(QStringLiteral(R"({"cmd": {"exposure": 1000}})"));
    runTo(tool->startButton, QStringLiteral("after a camera parameter run"));
    tool->cameraTemplateEdit->clear();
    tool->startButton->click();
    look(QStringLiteral("an empty template"));

    // Cancelled at once: the notice, the rows and the summary of a cancelled run.
    tool->pageTabs->setCurrentIndex(0);
    tool->startButton->click();
    ASSERT_TRUE(tool->isRunning());
    tool->cancelButton->click();
    ASSERT_TRUE(waitUntil([&] { return !tool->isRunning(); }));
    look(QStringLiteral("after a cancelled scan"));

    rq6test::ClosedPort refusing;
    ASSERT_TRUE(refusing.held());
    tool->targetsEdit->setPlainText(QStringLiteral("127.0.0.1:%1").arg(refusing.port()));
    runTo(tool->startButton, QStringLiteral("a scan of a center that refuses the connection"));
    tool->targetsEdit->setPlainText(QStringLiteral("127.0.0.1:%1").arg(center.port()));
    center.injectFailure(rq6test::FakeCenter::centerMethod("GetCameraIndexMap"), {4, "Deadline Exceeded", 0, false, 0, 1});
    runTo(tool->startButton, QStringLiteral("a scan answered too late"));

    // The center reads its state ("healthy"), takes the package, then refuses to unpack it.
    tool->pageTabs->setCurrentIndex(1);
    tool->upgradeModeCombo->setCurrentIndex(tool->upgradeModeCombo->findData(0));
    tool->choosePackageButton->click();
    center.injectFailure(rq6test::FakeCenter::centerMethod("ApplyUpgrade"),
                         {3, "upgrade package cannot be unpacked as .tar.gz", 0, false, 0, 1});
    runTo(tool->startButton, QStringLiteral("an upgrade package the center refuses"));

    tool.reset();
    EXPECT_TRUE(wrong.isEmpty()) << wrong.size() << " texts of the batch tool not in " << GetParam() << ":\n"
                                 << wrong.join(QLatin1Char('\n')).toStdString() << "\n\nmissed by translate():\n"
                                 << misses.all().toStdString();
}

// The rule editor's refusals before anything is sent: each banner in the language.
TEST_P(ToolLanguageCheck, TheRuleEditorRefusesASaveInTheLanguage) {
    MissRecord misses;
    rq6test::FakeCenter center;
    ASSERT_TRUE(center.start());
    RuleProtocolEditorDialog editor(QString::fromStdString(center.host()), center.port());
    editor.show();
    auto *banner = editor.findChild<QLabel *>(QStringLiteral("protocolRuleStatusBanner"));
    auto *save = editor.findChild<QPushButton *>(QStringLiteral("protocolRuleSaveButton"));
    auto *name = editor.findChild<QLineEdit *>(QStringLiteral("protocolRuleFileNameEdit"));
    auto *text = editor.findChild<QPlainTextEdit *>(QStringLiteral("protocolRuleContentEdit"));
    ASSERT_TRUE(banner && save && name && text);
    // The first listing's banner would replace a refusal shown before it.
    ASSERT_TRUE(waitUntil(
        [&] { return banner->property("role").toString() != QLatin1String("bannerMuted") && save->isEnabled(); }));

    struct Case {
        const char *fileName;
        const char *content;
    };
    QStringList wrong;
    for (const Case &c : {Case{"", "{}"}, Case{"rule.json", " "}, Case{"rule 1.txt", "{}"}}) {
        const QString step = QStringLiteral("file \"%1\"").arg(QString::fromLatin1(c.fileName));
        misses.at(step);
        name->setText(QString::fromLatin1(c.fileName));
        text->setPlainText(QString::fromLatin1(c.content));
        const QString before = banner->text();
        save->click();
        if (banner->text() == before || banner->property("role").toString() != QLatin1String("bannerErr"))
            wrong << step + QStringLiteral(": no refusal shown");
        if (looksChinese(banner->text())) wrong << step + QStringLiteral(": ") + banner->text();
    }
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QLatin1Char('\n')).toStdString() << "\n\nmissed by translate():\n"
                                 << misses.all().toStdString();
}

// The part of `widget` that its parents show, in its own coordinates: what lies outside an ancestor (a scroll
// area's viewport above all) is out of sight.
QRect shownPart(const QWidget *widget) {
    QRect shown = widget->rect();
    for (const QWidget *p = widget->parentWidget(); p; p = p->parentWidget()) {
        shown &= QRect(-widget->mapTo(p, QPoint(0, 0)), p->size());
        if (p->isWindow()) break;
    }
    return shown;
}

// What a user of the batch tool must see without scrolling, on the tab in front: every field and text of the
// target panel, every field of the page, and three rows of the page's preview table or three lines of its editor.
QStringList outOfSight(BatchCenterUpgradeDialog &tool) {
    QStringList faults;
    const auto name = [](const QWidget *w) {
        QString text;
        if (auto *label = qobject_cast<const QLabel *>(w)) text = label->text();
        if (auto *button = qobject_cast<const QAbstractButton *>(w)) text = button->text();
        return QStringLiteral("%1 \"%2\"").arg(w->objectName().isEmpty() ? w->metaObject()->className() : w->objectName(),
                                               text.left(24));
    };
    const auto whole = [&](QWidget *w) {
        const QRect shown = shownPart(w);
        if (shown != w->rect())
            faults << QStringLiteral("%1 shows %2 of its %3 pixels in height")
                          .arg(name(w))
                          .arg(std::max(shown.height(), 0))
                          .arg(w->height());
    };
    QWidget *panel = tool.targetsEdit->parentWidget();
    for (QWidget *w : panel->findChildren<QWidget *>())
        if (w->isVisible() && (qobject_cast<QLabel *>(w) || qobject_cast<QAbstractSpinBox *>(w))) whole(w);
    QWidget *page = tool.pageTabs->currentWidget();
    for (QWidget *w : page->findChildren<QWidget *>()) {
        if (!w->isVisible() || qobject_cast<QAbstractSpinBox *>(w->parentWidget()) ||
            qobject_cast<QComboBox *>(w->parentWidget()))
            continue;
        if (qobject_cast<QAbstractButton *>(w) || qobject_cast<QComboBox *>(w) || qobject_cast<QLineEdit *>(w) ||
            qobject_cast<QAbstractSpinBox *>(w))
            whole(w);
    }
    // Rows: the chrome around the viewport (header, frame, a sideways scroll bar) and three rows or lines in it.
    const auto rows = [&](QAbstractScrollArea *view, int rowHeight, int margins) {
        if (!view->isVisible()) return;
        const int need = view->height() - view->viewport()->height() + 3 * rowHeight + margins;
        const int shown = std::max(shownPart(view).height(), 0);
        if (shown < need) faults << QStringLiteral("%1 shows %2 pixels, three rows need %3").arg(name(view)).arg(shown).arg(need);
    };
    rows(tool.previewTable, tool.previewTable->verticalHeader()->defaultSectionSize(), 0);
    for (QPlainTextEdit *edit : {tool.cameraTemplateEdit, tool.protocolFilesView})
        rows(edit, edit->fontMetrics().lineSpacing(), 2 * static_cast<int>(std::ceil(edit->document()->documentMargin())));
    return faults;
}

// The batch tool at the size it takes on a 1366x768 panel and at its minimum size: each tab whole (both upgrade
// modes), the tab titles whole in the bold the bar draws them in, its device table and operation log with room for
// three rows, every field of the target panel and of the page in sight with three rows of the page's preview or
// editor, and on the panel the hint under the address list in sight. It is dressed as the program dresses it.
using ToolLayoutCheck = ToolLanguageCheck;

TEST_P(ToolLayoutCheck, TheBatchToolShowsEveryTabWholeWithRoomForItsRows) {
    BatchCenterUpgradeDialog tool(0);
    tool.show();
    ASSERT_TRUE(waitUntil([&] { return tool.isVisible(); }));
    const rq6batch::BatchDialogGeometry geometry = rq6batch::batchDialogGeometry(kScreen);
    QStringList faults;
    for (const QSize size : {geometry.size, geometry.minimum}) {
        tool.resize(size);
        for (int tab = 0; tab < tool.pageTabs->count(); ++tab) {
            tool.pageTabs->setCurrentIndex(tab);
            for (int mode : tab == 1 ? QList<int>{0, 1} : QList<int>{-1}) {
                if (mode >= 0) tool.upgradeModeCombo->setCurrentIndex(mode);
                const QString where = QStringLiteral("%1x%2, tab \"%3\"%4")
                                          .arg(size.width())
                                          .arg(size.height())
                                          .arg(tool.pageTabs->tabText(tab),
                                               mode >= 0 ? QStringLiteral(", upgrade mode %1").arg(mode) : QString());
                for (const QString &fault :
                     rq6test::layoutFaults(&tool, kScreen) + rq6test::tooFewRows(&tool) + outOfSight(tool))
                    faults << where + QStringLiteral(": ") + fault;
            }
        }
        // On a 768-pixel screen the hint under the address list is in sight without scrolling the target panel.
        if (size == geometry.size) {
            const QLayout *panel = tool.targetsEdit->parentWidget()->layout();
            const QWidget *hint = panel->itemAt(panel->indexOf(tool.targetsEdit) + 1)->widget();
            const QWidget *viewport = tool.targetsEdit->parentWidget()->parentWidget();
            const QRect shown(hint->mapTo(viewport, QPoint(0, 0)), hint->size());
            if (!viewport->rect().contains(shown))
                faults << QStringLiteral("%1x%2: the hint under the address list lies at %3..%4, the panel shows 0..%5")
                              .arg(size.width())
                              .arg(size.height())
                              .arg(shown.top())
                              .arg(shown.bottom() + 1)
                              .arg(viewport->height());
        }
        // The titles are drawn bold, in tabs with 12 pixels of padding at each side.
        const QTabBar *bar = tool.pageTabs->tabBar();
        QFont bold = bar->font();
        bold.setWeight(QFont::DemiBold);
        for (int tab = 0; tab < bar->count(); ++tab) {
            const int need = QFontMetrics(bold).horizontalAdvance(bar->tabText(tab)) + 2 * 12;
            if (need > bar->tabRect(tab).width() + 1)
                faults << QStringLiteral("tab \"%1\" needs %2, has %3")
                              .arg(bar->tabText(tab))
                              .arg(need)
                              .arg(bar->tabRect(tab).width());
        }
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " layout faults of the batch tool in " << GetParam() << ":\n"
                                  << faults.join(QLatin1Char('\n')).toStdString();
}

// The SSH upgrade asks before it starts, naming the file each device gets: the question, as its message box shows
// it, is whole and keeps that path on one line at any width the box takes.
TEST_P(ToolLayoutCheck, TheSshUpgradeQuestionShowsThePathWhole) {
    QTemporaryDir dir;
    const QString package = dir.filePath(QStringLiteral("full-package.bin"));
    {
        QFile file(package);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    rq6batch::BatchPrompts prompts = rq6batch::defaultBatchPrompts();
    prompts.warning = prompts.critical = [](QWidget *, const QString &, const QString &) {};
    prompts.openFile = [&package](QWidget *, const QString &, const QString &) { return package; };
    QStringList faults;
    int asked = 0;
    const auto ask = prompts.question;
    prompts.question = [&](QWidget *parent, const QString &title, const QString &text) {
        ++asked;
        // Measured while it is up, then answered No.
        QTimer::singleShot(0, [&faults] {
            QMessageBox *box = nullptr;
            waitUntil([&box] { return (box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())); });
            if (!box) return;
            faults << rq6test::layoutFaults(box, kScreen);
            // A message box takes its width from the screen's: the path stays whole at every width it may have.
            if (const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
                for (int width = 300; width <= 1000 && faults.isEmpty(); width += 2)
                    faults << rq6test::wordBreakFaults(label, width);
            box->button(QMessageBox::No)->click();
        });
        return ask(parent, title, text);
    };
    BatchCenterUpgradeDialog tool(1, nullptr, prompts);
    tool.setUpgradeSeams({}, [] {
        rq6batch::SshContext context;
        context.plinkPath = QStringLiteral("/usr/bin/plink");
        context.pscpPath = QStringLiteral("/usr/bin/pscp");
        return context;
    });
    tool.resize(rq6batch::batchDialogGeometry(kScreen).size);
    tool.show();
    ASSERT_TRUE(waitUntil([&] { return tool.isVisible(); }));
    tool.upgradeModeCombo->setCurrentIndex(tool.upgradeModeCombo->findData(1));
    tool.choosePackageButton->click();
    tool.targetsEdit->setPlainText(QStringLiteral("127.0.0.1:1\n127.0.0.2:1"));
    tool.sshPasswordEdit->setText(QStringLiteral("typed"));
    tool.rememberCredentialCheck->setChecked(false); // the test's password stays out of the user's keyring
    tool.startButton->click();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(tool.isRunning());
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

std::string languageName(const ::testing::TestParamInfo<const char *> &info) {
    return QString::fromLatin1(info.param).remove(QLatin1Char('-')).toStdString();
}
INSTANTIATE_TEST_SUITE_P(ShippedLanguages, ToolLanguageCheck, ::testing::Values("en-US", "ja-JP", "vi-VN"), languageName);
INSTANTIATE_TEST_SUITE_P(EveryLanguage, ToolLayoutCheck, ::testing::Values("zh-CN", "en-US", "ja-JP", "vi-VN"),
                         languageName);

// Small texts read as English: the list of what the frame export misses takes English commas, and a time-out
// field's label (the same source as a camera's state) is a noun.
TEST(SmallTexts, ReadAsEnglish) {
    LanguageManager::instance().setLanguage(QStringLiteral("en-US"));
    rq6ui::CurrentFrameExportOutcome outcome;
    outcome.folder = QStringLiteral("/data/frames");
    outcome.filesWritten = 1;
    outcome.missingDepth = true;
    outcome.missingClouds = true;
    const QString exported = rq6ui::summarizeCurrentFrameExport(outcome, {}).message;
    EXPECT_TRUE(exported.contains(QStringLiteral("Depth, Point cloud"))) << exported.toStdString();
    EXPECT_EQ(LanguageManager::translate(QStringLiteral("超时")), QStringLiteral("Time-out"));
    LanguageManager::instance().setLanguage(QStringLiteral("zh-CN"));
}

// A list joined in code reads with the language's own separators: the Chinese list comma and semicolon in Chinese and
// Japanese, a comma or semicolon and a space in English and Vietnamese.
TEST(SmallTexts, ListsTakeTheLanguagesSeparators) {
    struct Case {
        const char *language, *list, *clauses;
    };
    const Case cases[] = {
        {"zh-CN", "C1、C2、C3", "a；b"},
        {"en-US", "C1, C2, C3", "a; b"},
        {"ja-JP", "C1、C2、C3", "a。b"},
        {"vi-VN", "C1, C2, C3", "a; b"},
    };
    for (const Case &c : cases) {
        LanguageManager::instance().setLanguage(QString::fromLatin1(c.language));
        EXPECT_EQ(joinedList({QStringLiteral("C1"), QStringLiteral("C2"), QStringLiteral("C3")}),
                  QString::fromUtf8(c.list))
            << c.language;
        EXPECT_EQ(joinedClauses({QStringLiteral("a"), QStringLiteral("b")}), QString::fromUtf8(c.clauses)) << c.language;
        EXPECT_EQ(joinedList({QStringLiteral("C1")}), QStringLiteral("C1")) << c.language;
    }
    LanguageManager::instance().setLanguage(QStringLiteral("zh-CN"));
}

// The reasons of the configuration checks are written in English after the path they name, a center names its state
// and its cameras' states and refuses a package in English, and the network and the system name their failures in
// English; a Chinese, Japanese or Vietnamese window shows them in its language ("publishers[0]: port is outside
// 1..65535" under a Japanese banner, "センター状態：healthy", "カメラ running").
TEST(SmallTexts, CheckReasonsAndCenterStatesReadInTheLanguage) {
    const std::pair<const char *, const char *> reasons[] = {
        {"port", "is required"},           {"host", "must be a string"},       {"name", "must not be empty"},
        {"port", "must be an integer"},    {"port", "is outside 1..65535"},
        {"options.algorithm_type", "is outside the integer range"},
    };
    QStringList wrong;
    for (const char *language : {"zh-CN", "ja-JP", "vi-VN"}) {
        LanguageManager::instance().setLanguage(QString::fromLatin1(language));
        for (const auto &[field, predicate] : reasons) {
            const QString shown = localizeBackendError(
                QStringLiteral("publishers[0]: %1 %2").arg(QString::fromLatin1(field), QString::fromLatin1(predicate)),
                Awaited::Request);
            if (!shown.contains(QStringLiteral("publishers[0]")) || !shown.contains(QString::fromLatin1(field)) ||
                shown.contains(QString::fromLatin1(predicate)))
                wrong << QStringLiteral("%1: %2").arg(QString::fromLatin1(language), shown);
        }
        for (const char *answer : {"healthy", "idle", "failed", "rolled_back", "running", "stopped",
                                   "upgrade package cannot be unpacked as .tar.gz", "DEADLINE_EXCEEDED"}) {
            if (localizeBackendError(QString::fromLatin1(answer), Awaited::Nothing) == QLatin1String(answer))
                wrong << QStringLiteral("%1: the center's \"%2\"").arg(QString::fromLatin1(language), answer);
        }
        // The network's and the system's words inside a longer text: translated, the rest (a path, an address) kept.
        struct Said {
            const char *text, *english, *kept;
        };
        for (const Said &said : {
                 Said{"failed to connect to all addresses; last error: UNKNOWN: ipv4:127.0.0.1:7: Connection refused",
                      "failed to connect", "127.0.0.1:7"},
                 Said{"Deadline Exceeded", "Deadline", ""},
                 Said{"/data/export/a.png（No such file or directory）", "No such file", "/data/export/a.png"},
                 Said{"cannot open /data/b.pcd: Permission denied", "Permission denied", "/data/b.pcd"},
             }) {
            // An address is kept with word joiners that hold it on one line.
            const QString shown =
                localizeBackendError(QString::fromUtf8(said.text), Awaited::Request).remove(QChar(0x2060));
            if (shown.contains(QLatin1String(said.english)) || !shown.contains(QString::fromUtf8(said.kept)))
                wrong << QStringLiteral("%1: \"%2\" shown as \"%3\"").arg(QString::fromLatin1(language),
                                                                            QString::fromUtf8(said.text), shown);
        }
    }
    LanguageManager::instance().setLanguage(QStringLiteral("zh-CN"));
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QLatin1Char('\n')).toStdString();
}

// Every failure a user can cause, in the raw words of the layer that reports it (gRPC with c-ares or the system
// resolver, BoringSSL, the keyring library and GLib, the C library): each language shows the class in its words,
// a host name or address whole on one line, and none of the layer's words, which stay for the tool tip and the record.
TEST(SmallTexts, EveryFailureClassReadsInTheUsersWords) {
    struct Raw {
        FailureClass kind;
        const char *raw;
        const char *kept;                   // the user's own value, which the words keep
        std::vector<const char *> layer;    // the layer's words that must not reach the screen
    };
    const Raw raws[] = {
        {FailureClass::NameNotFound,
         "DNS resolution failed for no-such-center.invalid:53565: C-ares status is not ARES_SUCCESS qtype=AAAA "
         "name=no-such-center.invalid is_balancer=0: Domain name not found",
         "no-such-center.invalid:53565", {"DNS", "C-ares", "ARES_SUCCESS", "qtype", "Domain name"}},
        {FailureClass::NameNotFound,
         "DNS resolution failed for rq6-center-2.lan:50051: UNKNOWN: Name or service not known",
         "rq6-center-2.lan:50051", {"DNS", "UNKNOWN", "Name or service"}},
        {FailureClass::Refused,
         "failed to connect to all addresses; last error: UNKNOWN: ipv4:127.0.0.1:7: Connection refused",
         "127.0.0.1:7", {"failed to connect", "Connection refused", "ipv4", "UNKNOWN"}},
        {FailureClass::Unreachable,
         "failed to connect to all addresses; last error: UNKNOWN: ipv4:10.255.0.9:50051: Network is unreachable",
         "10.255.0.9:50051", {"failed to connect", "Network is", "UNKNOWN"}},
        {FailureClass::Unreachable,
         "failed to connect to all addresses; last error: UNKNOWN: ipv6:[fd00::9]:50051: No route to host",
         "[fd00::9]:50051", {"failed to connect", "No route", "ipv6"}},
        {FailureClass::TimedOut,
         "failed to connect to all addresses; last error: UNKNOWN: ipv4:10.1.2.3:50051: Connection timed out",
         "10.1.2.3:50051", {"failed to connect", "Connection timed out"}},
        {FailureClass::SecureChannel,
         "failed to connect to all addresses; last error: UNKNOWN: ipv4:127.0.0.1:443: Ssl handshake failed: "
         "SSL_ERROR_SSL: error:100000f7:SSL routines:OPENSSL_internal:WRONG_VERSION_NUMBER",
         "127.0.0.1:443", {"Ssl", "SSL_ERROR", "OPENSSL", "handshake failed"}},
        {FailureClass::NoKeyring, "Failed to execute child process \u201cdbus-launch\u201d (No such file or directory)", "",
         {"dbus", "child process", "No such file"}},
        {FailureClass::NoKeyring, "The name org.freedesktop.secrets was not provided by any .service files", "",
         {"freedesktop", ".service"}},
        {FailureClass::DiskFull, "No space left on device", "", {"No space"}},
        {FailureClass::DiskFull, "写入失败：/data/export/a.pcd: No space left on device", "/data/export/a.pcd",
         {"No space"}},
        {FailureClass::PermissionDenied, "cannot open /data/b.pcd: Permission denied", "/data/b.pcd",
         {"Permission denied"}},
        {FailureClass::ReadOnly, "/media/usb/a.png (Read-only file system)", "/media/usb/a.png", {"Read-only"}},
    };
    const QChar joiner(0x2060);
    QStringList wrong;
    for (const char *language : {"zh-CN", "en-US", "ja-JP", "vi-VN"}) {
        LanguageManager::instance().setLanguage(QString::fromLatin1(language));
        for (const Raw &r : raws) {
            const QString raw = QString::fromUtf8(r.raw);
            const QString shown = localizeBackendError(raw, Awaited::Request);
            const QString said = QStringLiteral("%1: \"%2\" shown as \"%3\"").arg(QLatin1String(language), raw, shown);
            if (failureClassOf(raw) != r.kind) wrong << QStringLiteral("class of ") + said;
            if (!shown.contains(LanguageManager::translate(failureClassText(r.kind))))
                wrong << QStringLiteral("without its class's words: ") + said;
            for (const char *word : r.layer)
                if (shown.contains(QString::fromUtf8(word))) wrong << QStringLiteral("layer's words: ") + said;
            if (failureToolTip(raw, shown) != raw) wrong << QStringLiteral("tool tip without the raw text: ") + said;
            const QString kept = QString::fromUtf8(r.kept);
            if (kept.isEmpty()) continue;
            QString visible = shown;
            visible.remove(joiner);
            if (!visible.contains(kept)) wrong << QStringLiteral("lost ") + kept + QStringLiteral(": ") + said;
            if (!shown.contains(QStringLiteral("(")) || !kept.contains(QLatin1Char(':'))) continue;
            // An address is kept whole on a line: the line breaker finds no break inside it.
            const QString whole = unbrokenAddress(kept);
            const int at = shown.indexOf(whole);
            if (at < 0) {
                wrong << QStringLiteral("address not kept unbroken: ") + said;
                continue;
            }
            QTextBoundaryFinder lines(QTextBoundaryFinder::Line, shown);
            for (int i = at + 1; i < at + whole.size(); ++i) {
                lines.setPosition(i);
                if (lines.isAtBoundary()) wrong << QStringLiteral("a line may break at %1 in: ").arg(i) + said;
            }
        }
    }
    // A failed center call reads the same in the footer and the dialogs.
    LanguageManager::instance().setLanguage(QStringLiteral("vi-VN"));
    for (const Raw &r : raws)
        if (rq6ui::backendErrorText(QByteArray(r.raw), Awaited::Request) !=
            localizeBackendError(QString::fromUtf8(r.raw), Awaited::Request))
            wrong << QStringLiteral("the connection's words differ for ") + QString::fromUtf8(r.raw);
    LanguageManager::instance().setLanguage(QStringLiteral("zh-CN"));
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QLatin1Char('\n')).toStdString();
}

// Qt ships no Vietnamese: every standard button a dialog may show, the message box's details button and the file
// dialog's labels, buttons and tool tips come from the program's own catalogue, so a Vietnamese user meets no English
// button. Each text is compared with what the same widget shows in English.
TEST(SmallTexts, VietnameseStandardButtonsAndFileDialogsAreVietnamese) {
    // The texts a dialog's widgets show, keyed by where they stand (object name, else kind and place).
    const auto textsOf = [](QWidget *root) {
        QMap<QString, QString> texts;
        int place = 0;
        for (QWidget *w : root->findChildren<QWidget *>()) {
            const QString where = (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                             : w->objectName()) +
                                  QStringLiteral("#%1").arg(place++);
            if (auto *label = qobject_cast<QLabel *>(w)) texts[where + ":text"] = label->text();
            if (auto *button = qobject_cast<QAbstractButton *>(w)) texts[where + ":text"] = button->text();
            if (!w->toolTip().isEmpty()) texts[where + ":tip"] = w->toolTip();
        }
        for (auto it = texts.begin(); it != texts.end();)
            it = it.value().contains(QRegularExpression(QStringLiteral("[A-Za-z]{2}"))) ? std::next(it) : texts.erase(it);
        return texts;
    };
    const auto buttonBoxTexts = [] {
        QMap<QString, QString> texts;
        QDialogButtonBox box;
        for (int bit = QDialogButtonBox::FirstButton; bit <= QDialogButtonBox::LastButton; bit <<= 1)
            if (QPushButton *button = box.addButton(QDialogButtonBox::StandardButton(bit)))
                texts[QStringLiteral("0x%1").arg(bit, 0, 16)] = button->text();
        return texts;
    };
    const auto fileDialogTexts = [&](QFileDialog::AcceptMode mode) {
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(mode);
        return textsOf(&dialog);
    };
    const auto messageBoxTexts = [&] {
        QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("x"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setDetailedText(QStringLiteral("raw"));
        return textsOf(&box);
    };
    const auto all = [&] {
        QMap<QString, QString> texts;
        for (const auto &[part, shown] :
             {std::make_pair(QStringLiteral("buttons "), buttonBoxTexts()),
              std::make_pair(QStringLiteral("save dialog "), fileDialogTexts(QFileDialog::AcceptSave)),
              std::make_pair(QStringLiteral("open dialog "), fileDialogTexts(QFileDialog::AcceptOpen)),
              std::make_pair(QStringLiteral("message box "), messageBoxTexts())})
            for (auto it = shown.begin(); it != shown.end(); ++it) texts[part + it.key()] = it.value();
        return texts;
    };
    LanguageManager::instance().setLanguage(QStringLiteral("en-US"));
    const QMap<QString, QString> english = all();
    LanguageManager::instance().setLanguage(QStringLiteral("vi-VN"));
    const QMap<QString, QString> vietnamese = all();
    LanguageManager::instance().setLanguage(QStringLiteral("zh-CN"));

    ASSERT_GE(english.size(), 30) << "the dialogs show their English texts";
    QStringList wrong;
    for (auto it = english.begin(); it != english.end(); ++it)
        if (vietnamese.value(it.key()) == it.value()) wrong << it.key() + QStringLiteral(": ") + it.value();
    EXPECT_TRUE(wrong.isEmpty()) << "English in a Vietnamese window:\n" << wrong.join(QLatin1Char('\n')).toStdString();
}

// One algorithm, one name: each algorithm as the window names it from the fake center's catalogue (which calls them
// otherwise: "拆垛", "库位监测", "Storage slots"), as it names it before any catalogue, in the protocol settings, in the
// batch tool's algorithm list and in the export filters; a type the client does not know keeps the catalogue's name.
TEST(SmallTexts, AnAlgorithmHasOneNameEverywhere) {
    rq6test::FakeCenter center;
    ASSERT_TRUE(center.start());
    ProtocolConfigDialog protocols(QString::fromStdString(center.host()), center.port());
    ASSERT_TRUE(waitUntil([&] { return !protocols.capabilities().algorithmEnglishName(5).isEmpty(); }));
    std::vector<algPlatform::GrpcTypes::AlgorithmDescriptor> listed;
    for (const auto &sent : center.state().catalog) {
        listed.emplace_back();
        listed.back().algorithm_id = sent.algorithm_id();
        listed.back().name_zh = sent.name_zh();
        listed.back().name_en = sent.name_en();
    }
    listed.emplace_back();
    listed.back().algorithm_id = 9;
    listed.back().name_zh = "码垛";
    listed.back().name_en = "Palletizing";
    rq6ui::AlgorithmCatalogTables catalogue;
    applyAlgorithmCatalog(catalogue, listed);
    QStringList wrong;
    for (const char *language : {"zh-CN", "en-US", "ja-JP", "vi-VN"}) {
        LanguageManager::instance().setLanguage(QString::fromLatin1(language));
        for (int type = 1; type <= 6; ++type) {
            const QString name = LanguageManager::translate(rq6ui::algorithmFamilyName(type));
            const QString key = rq6ui::algorithmLibraryKey(type);
            const QString labelled = QStringLiteral("%1 %2 (%3)").arg(name, key).arg(type);
            const QStringList shown = {catalogue.displayName(type), rq6ui::AlgorithmCatalogTables{}.displayName(type),
                                       protocols.algorithmDisplayName(type), rq6batch::batchAlgorithmLabel(type),
                                       LanguageManager::translate(algorithmDisplayName(key))};
            const QStringList wanted = {name, name, labelled, labelled, name};
            if (shown != wanted)
                wrong << QStringLiteral("%1 type %2: %3").arg(QLatin1String(language)).arg(type).arg(shown.join(" | "));
        }
        const QString unknown = catalogue.displayName(9);
        if (unknown != (QLatin1String(language) == QLatin1String("zh-CN") ? "码垛" : "Palletizing"))
            wrong << QStringLiteral("%1 type 9: %2").arg(QLatin1String(language), unknown);
    }
    LanguageManager::instance().setLanguage(QStringLiteral("zh-CN"));
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QLatin1Char('\n')).toStdString();
}

// A message box leaves its title whole: a short text under a longer title ("テンプレートが無効" over one word) is as
// wide as the title needs beside a window frame's icon and buttons, which Qt's own sizing does not allow for.
TEST(SmallTexts, MessageBoxTitlesAreWhole) {
    LanguageManager::instance().setLanguage(QStringLiteral("ja-JP"));
    const QString title = LanguageManager::translate(QStringLiteral("模板无效"));
    int width = 0, need = 0;
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, &look, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        QFont bold = box->font();
        bold.setBold(true);
        need = QFontMetrics(bold).horizontalAdvance(box->windowTitle()) + 120; // the frame's icon and close button
        width = box->width();
        box->accept();
    });
    look.start();
    rq6batch::defaultBatchPrompts().warning(nullptr, title, QStringLiteral("空"));
    look.stop();
    LanguageManager::instance().setLanguage(QStringLiteral("zh-CN"));
    ASSERT_GT(need, 0) << "no message box was shown";
    EXPECT_GE(width, need) << title.toStdString();
}

// The row rule itself: tables and logs with room for fewer than three rows are found, those with room are not.
TEST(LayoutFaults, FindsTablesAndLogsThatShowFewerThanThreeRows) {
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *table = new QTableWidget(5, 2, &window);
    table->setObjectName(QStringLiteral("flatTable"));
    table->verticalHeader()->setDefaultSectionSize(28);
    auto *log = new QPlainTextEdit(&window);
    log->setObjectName(QStringLiteral("roomyLog"));
    column->addWidget(table);
    column->addWidget(log);
    table->setFixedHeight(table->horizontalHeader()->sizeHint().height() + 40);
    log->setFixedHeight(log->fontMetrics().lineSpacing() * 5 + 12);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return table->isVisible() && table->viewport()->height() > 0; }));
    QStringList faults = rq6test::tooFewRows(&window);
    ASSERT_EQ(faults.size(), 1) << faults.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(faults.front().startsWith(QStringLiteral("flatTable: shows 1 of the 3"))) << faults.front().toStdString();

    table->setFixedHeight(table->horizontalHeader()->sizeHint().height() + 3 * 28 + 8);
    faults = rq6test::tooFewRows(&window);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

} // namespace
