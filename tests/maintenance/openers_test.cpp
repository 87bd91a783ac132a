// The main window's way of opening the maintenance dialogs: one dialog each, and an open one follows the center.
#include "DialogTestSupport.h"

#include "maintenance/CenterUpgradeDialog.h"
#include "maintenance/ExportDialog.h"
#include "maintenance/MaintenanceOpeners.h"
#include "maintenance/ResultBrowserDialog.h"

namespace {

using namespace rq6test;

QString hostOf(const FakeCenter &c) {
    return QString::fromStdString(c.host());
}

TEST(MaintenanceOpeners, AnOpenExportDialogFollowsTheCenterUnlessItIsBusy) {
    auto a = startedCenter();
    auto b = startedCenter();
    QWidget window;
    QPointer<ExportDialog> dialog;
    const std::string catalog = FakeCenter::centerMethod("GetExportCatalog");

    // The 600 ms delay keeps A's catalogue request open, so the second open call meets a busy
    // dialog. It is injected before the dialog opens because opening already sends the request.
    InjectedFailure slow;
    slow.delayMs = 600;
    a->injectFailure(catalog, slow);
    ExportDialog *first = openExportDialog(dialog, &window, hostOf(*a), quint16(a->port()), 1, 2);
    ASSERT_TRUE(first->isBusy());
    // While the catalogue of A loads, the window's switch to B is not taken.
    EXPECT_EQ(openExportDialog(dialog, &window, hostOf(*b), quint16(b->port()), 1, 2), first);
    ASSERT_TRUE(waitUntil([&] { return !first->isBusy(); }));
    // Still zero once the dialog is idle: the switch to B was dropped, not queued for later.
    EXPECT_EQ(b->callCount(catalog), 0);

    // The same call on the idle dialog returns the same object but now sends B exactly one
    // catalogue request.
    EXPECT_EQ(openExportDialog(dialog, &window, hostOf(*b), quint16(b->port()), 1, 2), first);
    ASSERT_TRUE(waitUntil([&] { return b->callCount(catalog) == 1 && !first->isBusy(); }));
    EXPECT_EQ(first->property("role").toString(), QStringLiteral("featureDialog"));

    // The QPointer turns null only when the dialog is destroyed, which may come after close() has
    // returned, hence the wait. The next open call then has to make a new dialog.
    first->close();
    ASSERT_TRUE(waitUntil([&] { return dialog.isNull(); }));
    EXPECT_NE(openExportDialog(dialog, &window, hostOf(*a), quint16(a->port()), 1, 2), nullptr);
    dialog->close();
}

TEST(MaintenanceOpeners, AnOpenUpgradeDialogNamesAndAsksTheNewCenter) {
    auto a = startedCenter();
    auto b = startedCenter();
    // The other center keeps reporting 1.0.0, so the version label shows which of the two
    // answered.
    b->editState([](FakeCenterState &s) { s.version.set_version("7.1.0"); });
    QWidget window;
    QPointer<CenterUpgradeDialog> dialog;
    CenterUpgradeDialog *first = openCenterUpgradeDialog(dialog, &window, hostOf(*a), quint16(a->port()));
    ASSERT_TRUE(waitUntil([&] { return !first->isBusy(); }));
    EXPECT_EQ(labelText(first, "currentVersionValue"), QStringLiteral("1.0.0"));

    EXPECT_EQ(openCenterUpgradeDialog(dialog, &window, hostOf(*b), quint16(b->port())), first);
    ASSERT_TRUE(waitUntil([&] { return !first->isBusy(); }));
    EXPECT_TRUE(first->windowTitle().contains(QString::fromStdString(b->address())));
    EXPECT_EQ(labelText(first, "currentVersionValue"), QStringLiteral("7.1.0"));
    first->close();
}

TEST(MaintenanceOpeners, TheResultBrowserIsMadeOnceAndOnlyHidden) {
    auto a = startedCenter();
    QWidget window;
    // A plain pointer would not notice a deletion. It stays usable here because closing only hides
    // the browser.
    ResultBrowserDialog *browser = nullptr;
    ResultBrowserDialog *first = openResultBrowserDialog(browser, &window, hostOf(*a), quint16(a->port()));
    ASSERT_TRUE(waitUntil([&] { return !first->isBusy(); }));
    first->close();
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(openResultBrowserDialog(browser, &window, hostOf(*a), quint16(a->port())), first);
    EXPECT_TRUE(first->isVisible());
    // Lets work started by the second showing end before the window and the center go out of
    // scope.
    ASSERT_TRUE(waitUntil([&] { return !first->isBusy(); }));
}

} // namespace
