// The softpack dialog on its working copy: the window hears of nothing until "完成".
#include "pages/docking/Rq6SoftpackDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTableWidget>
#include <QWidget>

using namespace rq6ui;

namespace {

// Holds what the dialog's hooks hear and answer. The hooks capture it by reference, so it must
// outlive every dialog opened with it.
struct Recorded {
    QStringList names;   // what the next name inputs answer; an empty list cancels
    QList<QStringList> asked; // title, label, prefilled text
    QStringList log;
    std::vector<std::pair<std::string, int>> done;
};

// Opens a dialog whose hooks write into r. It is returned as a QPointer because a closed dialog
// deletes itself, and the pointer then becomes null instead of dangling. Without mayDiscard the
// question hook stays empty.
QPointer<Rq6SoftpackDialog> open(QWidget *window, const std::string &params, Recorded &r,
                                 std::function<bool(QWidget *)> mayDiscard = nullptr) {
    Rq6SoftpackDialog::Hooks hooks;
    hooks.askName = [&r](QWidget *, const QString &title, const QString &label, const QString &text, QString *typed) {
        // Recorded before the answer is chosen, so a cancelled question is in the list too.
        r.asked << QStringList{title, label, text};
        if (r.names.isEmpty()) return false;
        *typed = r.names.takeFirst();
        return true;
    };
    hooks.appendLog = [&r](const QString &line) { r.log << line; };
    hooks.done = [&r](const std::string &text, int count) { r.done.emplace_back(text, count); };
    hooks.mayDiscardEdits = std::move(mayDiscard);
    auto *dialog = new Rq6SoftpackDialog(window, params, hooks);
    dialog->show();
    return dialog;
}

QStringList column(const QTableWidget *table, int c) {
    QStringList texts;
    for (int r = 0; r < table->rowCount(); ++r) texts << table->item(r, c)->text();
    return texts;
}

// Makes the row with this name current. An unknown name gives row -1, which leaves no current
// cell.
void select(const Rq6SoftpackDialog &d, const QString &name) {
    QTableWidget *table = d.form().softpackTable;
    table->setCurrentCell(column(table, 0).indexOf(name), 0);
}

} // namespace

TEST(SoftpackDialog, EditsStayInTheWorkingCopyUntilDone) {
    QWidget window;
    Recorded r;
    const std::string params = R"({"active_template":"A","templates":{"A":{"standard_size":[300,400]},"B":{}}})";
    QPointer<Rq6SoftpackDialog> d = open(&window, params, r);
    const auto &ui = d->form();
    EXPECT_EQ(d->objectName(), QStringLiteral("Rq6SoftpackDialog"));
    EXPECT_EQ(column(ui.softpackTable, 0), (QStringList{"A", "B"}));
    // The stored order is width, length, but the cell shows the length first; a template without a
    // size shows a dash.
    EXPECT_EQ(column(ui.softpackTable, 1), (QStringList{"400 × 300", "—"}));
    EXPECT_EQ(column(ui.softpackTable, 3), (QStringList{"★", ""}));

    // The blanks are trimmed, and "a" is a new name beside "A" because case counts.
    r.names = QStringList{" a "};
    ui.newBtn->click();
    EXPECT_EQ(r.asked.last(), (QStringList{"新建软包", "请输入软包名称:", ""}));
    EXPECT_EQ(column(ui.softpackTable, 0), (QStringList{"A", "B", "a"}));
    EXPECT_EQ(column(ui.softpackTable, 3), (QStringList{"", "", "★"}));
    // The new template started as a copy of A, the active one, so it has A's size.
    EXPECT_EQ(d->workingDocument()["templates"]["a"]["standard_size"], SkidlensJson::array({300, 400}));

    // "B " is trimmed before the comparison and so meets the existing B.
    r.names = QStringList{"B "};
    ui.newBtn->click();
    EXPECT_EQ(r.log.last(), QStringLiteral("[WARN] 软包「B」已存在"));
    ui.newBtn->click(); // cancelled: nothing logged
    EXPECT_EQ(r.log.size(), 1);

    // Copy without a selection copies the active template and suggests its name with "_copy".
    ui.softpackTable->setCurrentCell(-1, -1);
    r.names = QStringList{"a_copy"};
    ui.copyBtn->click();
    EXPECT_EQ(r.asked.last(), (QStringList{"复制软包", "新软包名称:", "a_copy"}));
    EXPECT_EQ(d->workingDocument()["active_template"], "a_copy");

    // Unlike copying, setting the active template has no fallback and needs a selected row.
    ui.softpackTable->setCurrentCell(-1, -1);
    ui.activeBtn->click();
    EXPECT_EQ(r.log.last(), QStringLiteral("[WARN] 请先选中一个软包"));
    select(*d, QStringLiteral("B"));
    ui.activeBtn->click();
    EXPECT_EQ(d->workingDocument()["active_template"], "B");
    select(*d, QStringLiteral("B"));
    ui.removeBtn->click();
    // Removing the active template hands its role to the first name left.
    EXPECT_EQ(d->workingDocument()["active_template"], "A");
    EXPECT_EQ(column(ui.softpackTable, 0), (QStringList{"A", "a", "a_copy"}));

    // Closed without "完成": the window hears nothing.
    d->close();
    QApplication::processEvents();
    // Outside a running event loop processEvents may leave deferred deletions waiting, so they are
    // delivered by hand before the pointer is checked.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(d.isNull());
    EXPECT_TRUE(r.done.empty());

    // Reopened, the changes are gone; "完成" hands the copy over and closes.
    d = open(&window, params, r);
    EXPECT_EQ(column(d->form().softpackTable, 0), (QStringList{"A", "B"}));
    select(*d, QStringLiteral("A"));
    d->form().removeBtn->click();
    d->form().closeBtn->click();
    ASSERT_EQ(r.done.size(), 1u);
    // The second value is the number of templates left, not the number of changes.
    EXPECT_EQ(r.done[0].second, 1);
    // Both sides are parsed so that key order and indentation do not matter.
    EXPECT_EQ(SkidlensJson::parse(r.done[0].first),
              SkidlensJson::parse(R"({"active_template":"B","templates":{"B":{}}})"));
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(d.isNull());
}

TEST(SoftpackDialog, RefusalsOfAnEmptySet) {
    QWidget window;
    Recorded r;
    // Text that cannot be parsed opens as an empty set instead of failing.
    QPointer<Rq6SoftpackDialog> d = open(&window, "not json", r);
    // With neither a selection nor an active template there is nothing to copy, so the refusal
    // comes before any name is asked for.
    d->form().copyBtn->click();
    EXPECT_EQ(r.log, QStringList{"[WARN] 请先选中要复制的软包"});
    EXPECT_TRUE(r.asked.isEmpty());
    r.names = QStringList{"only"};
    d->form().newBtn->click();
    // The first template has no active one to copy from and starts with the default key word.
    EXPECT_EQ(d->workingDocument()["templates"]["only"]["key_word"], "bag");
    select(*d, QStringLiteral("only"));
    // The last template cannot be removed, so "only" is still active when the dialog is done.
    d->form().removeBtn->click();
    EXPECT_EQ(r.log.last(), QStringLiteral("[WARN] 至少保留一个软包模板"));
    d->form().closeBtn->click();
    ASSERT_EQ(r.done.size(), 1u);
    EXPECT_EQ(SkidlensJson::parse(r.done[0].first)["active_template"], "only");
}

// A changed working copy is not dropped by Escape or the close button without a question, and keeping it keeps the
// dialog open with the changes; an unchanged one, and the window's own close of a group that went away, close unasked.
TEST(SoftpackDialog, ClosingOverAChangedWorkingCopyAsksAndKeepsItByDefault) {
    const std::string params = R"({"active_template":"A","templates":{"A":{},"B":{}}})";
    // One way for the user to close the dialog; both must behave alike.
    struct Road {
        const char *name;
        std::function<void(Rq6SoftpackDialog &)> close;
    };
    const Road roads[] = {
        {"Escape", [](Rq6SoftpackDialog &d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"close button", [](Rq6SoftpackDialog &d) { d.close(); }},
    };
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        QWidget window;
        Recorded r;
        int asked = 0;
        bool answer = false;
        // The hook refers to both variables, so a later change of answer reaches the same open
        // dialog.
        QPointer<Rq6SoftpackDialog> d = open(&window, params, r, [&](QWidget *) {
            ++asked;
            return answer;
        });
        road.close(*d);
        // The dialog can still be used after closing because its deletion waits for an event that
        // is not delivered here.
        EXPECT_FALSE(d->isVisible());
        EXPECT_EQ(asked, 0);

        d = open(&window, params, r, [&](QWidget *) {
            ++asked;
            return answer;
        });
        select(*d, QStringLiteral("B"));
        d->form().activeBtn->click();
        // The first answer is no: the dialog stays open and keeps B as the active template.
        road.close(*d);
        EXPECT_EQ(asked, 1);
        ASSERT_TRUE(d->isVisible());
        EXPECT_EQ(d->workingDocument()["active_template"], "B");
        answer = true;
        road.close(*d);
        EXPECT_EQ(asked, 2);
        EXPECT_FALSE(d->isVisible());
        // Agreeing to discard is not the same as being done, so the window still hears nothing.
        EXPECT_TRUE(r.done.empty());

        // This hook would keep the dialog open if it were asked. The count staying at 2 shows that
        // closeWithoutAsking goes past it, although a template was removed.
        d = open(&window, params, r, [&](QWidget *) {
            ++asked;
            return false;
        });
        select(*d, QStringLiteral("B"));
        d->form().removeBtn->click();
        d->closeWithoutAsking();
        EXPECT_EQ(asked, 2);
        EXPECT_FALSE(d->isVisible());
    }
}
