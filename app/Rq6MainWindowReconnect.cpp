// What the window shows about its connection while the center or the camera group does not answer: the cards, the
// footer's rate and the age of the pictures in the views; and the whole-program watch of the connection.
#include "app/Rq6MainWindow.h"

#include "app/ConnectionWatch.h"
#include "app/Rq6MainWindowForm.h"
#include "app/Theme.h"
#include "app/ViewUtilities.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"
#include "devices/CameraCards.h"
#include "live/CameraHealth.h"
#include "live/LiveConnection.h"
#include "live/LiveViewState.h"
#include "live/ResultTexts.h"
#include "live/ResultsState.h"
#include "live/StreamDisplayPanel.h"
#include "pages/docking/Rq6BerthwiseMonitor.h"
#include "pages/stock/StockMonitorWidget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QMessageBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

namespace rq6ui {

namespace {
constexpr int kViewNoticeMs = 500;
} // namespace

void Rq6MainWindow::paintCameraCards() {
    const LiveConnection &c = *connection;
    const auto looks = cameraCardLooks(int(c.cameraGroups.size()), results->health.lastEvaluation(),
                                       [&c](int index) { return c.linkSource(index); });
    const QString key = QString::fromUtf8(c.currentCenterKey);
    QListWidget *list = form->camList;
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem *item = list->item(row);
        const QVariant index = item->data(kCameraIndexRole);
        if (!index.isValid() || index.toInt() < 0 || index.toInt() >= int(looks.size())) continue;
        // Cards of other centers keep what their own list said.
        if (!key.isEmpty() && item->data(kCameraCenterKeyRole).toString() != key) continue;
        const auto &look = looks[std::size_t(index.toInt())];
        QWidget *card = list->itemWidget(item);
        if (!look || !card) continue;
        if (auto *dot = card->findChild<QLabel *>(QStringLiteral("cameraHealthDot"))) dot->setStyleSheet(look->dotStyleSheet);
        if (auto *pill = card->findChild<QLabel *>(QStringLiteral("cameraHealthPill"))) {
            pill->setText(look->pillText);
            pill->setToolTip(plainToolTip(look->details.join(QLatin1Char('\n'))));
            pill->setStyleSheet(statusBadgeStyleSheet(look->level));
        }
    }
}

void Rq6MainWindow::onLinkStateChanged() {
    paintCameraCards();
    if (connection->cameraLinkLost()) resetStatusFooter();
    refreshViewNotices();
}

void Rq6MainWindow::refreshViewNotices() {
    const qint64 now = connection->clock();
    const bool lost = connection->cameraLinkLost() || connection->centerUnreachable();
    if (lost) results->lastResult.connectionLost();
    for (int view = 0; view < 4; ++view) {
        int seconds = liveView->frameAges.staleSeconds(view, now);
        // A result picture stays until the next result, which may be long in a healthy cell: it is called old only
        // while the connection is down or the result it belongs to is no longer current.
        if ((view == 1 || view == 3) && !lost && !results->lastResult.stale()) seconds = 0;
        form->display->setViewNotice(
            view, seconds > 0 ? fillPlaceholders(LanguageManager::translate(QStringLiteral("画面已停止 %1 s")),
                                                 {QString::number(seconds)})
                              : QString());
    }
}

// Every panel that shows a result follows the one last-result state: the text panel carries the mark in its text,
// the volume card and the banner are kept here, the storage and docking monitors keep their own.
void Rq6MainWindow::followLastResult() {
    LastResult &last = results->lastResult;
    form->volBoxLayout->insertWidget(0, new LastResultNotice(&last, form->volBox));
    connect(&last, &LastResult::changed, this, &Rq6MainWindow::showLastResultState);
    connect(&LanguageManager::instance(), &LanguageManager::languageChanged, this, &Rq6MainWindow::showLastResultState);
    if (stockMonitor) stockMonitor->followLastResult(&last);
    if (berthwiseMonitor) berthwiseMonitor->followLastResult(&last);
}

void Rq6MainWindow::showLastResultState() {
    const LastResult &last = results->lastResult;
    markResultView();
    form->volBox->setTitle(uiText(last.stale() ? "最后一次测量" : "实时测量"));
    if (last.stale() && bannerOwner() == kBannerOwnerResults) setBanner(1, last.markText(), kBannerOwnerResults);
}

// The results panel keeps the last result; while it is not current it says that it is the last one received. The
// mark is written from the state each time, so that it speaks the window's language of the moment.
void Rq6MainWindow::markResultView() {
    QPlainTextEdit *panel = form->resultView;
    const QString result = panel->property("rq6_result_text").toString();
    if (result.isEmpty()) return;
    const QString showing = panel->toPlainText();
    // Only the text this panel showed for that result is marked or unmarked; anything written since stays.
    if (showing != result && showing != panel->property("rq6_result_shown").toString()) return;
    const LastResult &last = results->lastResult;
    const QString wanted = last.stale() ? last.markText() + QLatin1Char('\n') + result : result;
    panel->setProperty("rq6_result_shown", wanted);
    if (showing != wanted) panel->setPlainText(wanted);
}

QString Rq6MainWindow::currentCardPillText() const {
    const LiveConnection &c = *connection;
    const QString key = QString::fromUtf8(c.currentCenterKey);
    QListWidget *list = form->camList;
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem *item = list->item(row);
        if (item->data(kCameraIndexRole).toInt() != c.currentCameraGroupIndex || c.currentCameraGroupIndex < 0) continue;
        if (!key.isEmpty() && item->data(kCameraCenterKeyRole).toString() != key) continue;
        if (QWidget *card = list->itemWidget(item))
            if (auto *pill = card->findChild<QLabel *>(QStringLiteral("cameraHealthPill"))) return pill->text();
    }
    return QString();
}

QStringList Rq6MainWindow::cardPillTexts() const {
    QStringList texts;
    const QString key = QString::fromUtf8(connection->currentCenterKey);
    QListWidget *list = form->camList;
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem *item = list->item(row);
        if (!key.isEmpty() && item->data(kCameraCenterKeyRole).toString() != key) continue;
        if (QWidget *card = list->itemWidget(item))
            if (auto *pill = card->findChild<QLabel *>(QStringLiteral("cameraHealthPill"))) texts << pill->text();
    }
    return texts;
}

void Rq6MainWindow::startConnectionTruth() {
    auto *notices = new QTimer(this);
    connect(notices, &QTimer::timeout, this, &Rq6MainWindow::refreshViewNotices);
    notices->start(kViewNoticeMs);

    const ConnectionWatchConfig config = readConnectionWatchConfig([](const char *name) {
        return qEnvironmentVariableIsSet(name) ? qEnvironmentVariable(name) : QString();
    });
    if (!config.armed()) return;
    ConnectionWatch::Hooks hooks;
    hooks.prepare = [this] {
        if (!connection->cameraConnected) return;
        for (const char *name : {"chipDepthCloud", "chipRaw"})
            if (auto *chip = findChild<QCheckBox *>(QLatin1String(name)); chip && !chip->isChecked()) chip->setChecked(true);
    };
    hooks.state = [this] {
        const LiveConnection &c = *connection;
        const FrameAges &ages = liveView->frameAges;
        std::vector<std::pair<QString, QString>> f;
        f.emplace_back(QStringLiteral("center"), QString::number(int(c.centerConnected)));
        f.emplace_back(QStringLiteral("camera"), QString::number(int(c.cameraConnected)));
        f.emplace_back(QStringLiteral("group"), QString::number(c.currentCameraGroupIndex));
        f.emplace_back(QStringLiteral("port"), QString::number(c.cameraPort));
        f.emplace_back(QStringLiteral("link"), c.linkSource(c.currentCameraGroupIndex));
        f.emplace_back(QStringLiteral("depth"), QString::number(ages.shownCount(2)));
        f.emplace_back(QStringLiteral("rgb"), QString::number(ages.shownCount(0)));
        for (int view = 0; view < 4; ++view)
            f.emplace_back(QStringLiteral("notice%1").arg(view), form->display->viewNotice(view));
        f.emplace_back(QStringLiteral("card"), currentCardPillText());
        f.emplace_back(QStringLiteral("cards"), cardPillTexts().join(QLatin1Char('|')));
        // The whole texts: the labels themselves may be elided to nothing in a narrow status bar.
        f.emplace_back(QStringLiteral("footer"), form->statusFps->property("rq6_status_footer_full_text").toString());
        f.emplace_back(QStringLiteral("camstate"), form->statusCam->property("rq6_status_footer_full_text").toString());
        return f;
    };
    hooks.close = [this] { close(); };
    hooks.restartCenter = [this] {
        // As a user does it: the button, then Yes in the question it asks.
        auto *answer = new QTimer(this);
        connect(answer, &QTimer::timeout, answer, [answer] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                if (QAbstractButton *yes = box->button(QMessageBox::Yes)) yes->click();
                answer->deleteLater();
            }
        });
        answer->start(100);
        QTimer::singleShot(0, this, [this] { onRestartCenterClicked(); });
    };
    connectionWatch = new ConnectionWatch(config, std::move(hooks), this);
    if (!connectionWatch->start()) appendLog(QStringLiteral("[WARN] cannot write %1").arg(config.watchPath));
}

} // namespace rq6ui
