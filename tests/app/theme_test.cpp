#include "app/Theme.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QDialog>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QApplication>
#include <QComboBox>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

using namespace rq6ui;

namespace {

const char *const kPlaceholders[] = {"%bg",     "%okBg",   "%okFg",     "%warnBg", "%warnFg",      "%errBg",
                                     "%errFg",  "%brandDark", "%brand", "%cyan",   "%panel2",      "%panel",
                                     "%surface2", "%head", "%borderStrong", "%border", "%line",   "%muted",
                                     "%faint",  "%text",   "%card", "%monoFamilies"};

TEST(ThemeStyleSheet, EveryPlaceholderIsKnownAndReplaced) {
    const QString sheet = themeStyleSheet();
    QSet<QString> known;
    for (const char *placeholder : kPlaceholders) known.insert(QString::fromLatin1(placeholder));

    // A misspelt placeholder in the template would survive into the sheet as "%something".
    QRegularExpressionMatchIterator leftovers = QRegularExpression(QStringLiteral("%[A-Za-z]\\w*")).globalMatch(sheet);
    QStringList left;
    while (leftovers.hasNext()) left << leftovers.next().captured();
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();

    QRegularExpressionMatchIterator used = QRegularExpression(QStringLiteral("%[A-Za-z]\\w*")).globalMatch(themeStyleSheetTemplate());
    while (used.hasNext()) {
        const QString name = used.next().captured();
        EXPECT_TRUE(known.contains(name)) << name.toStdString();
    }
}

TEST(ThemeStyleSheet, LongerPlaceholdersAreNotCutByTheirPrefixes) {
    const QString templ = themeStyleSheetTemplate();
    const QString sheet = themeStyleSheet();
    ASSERT_GT(templ.count(QStringLiteral("%brandDark")), 0);
    EXPECT_EQ(sheet.count(QStringLiteral("#2563EB")), templ.count(QStringLiteral("%brandDark")));
    EXPECT_EQ(sheet.count(QStringLiteral("#475569")), templ.count(QStringLiteral("%borderStrong")));
    EXPECT_EQ(sheet.count(QStringLiteral("#1B2536")), templ.count(QStringLiteral("%panel2")));
    EXPECT_FALSE(sheet.contains(QStringLiteral("#3B82F6Dark")));
    EXPECT_FALSE(sheet.contains(QStringLiteral("#334155Strong")));
}

TEST(ThemeStyleSheet, DangerButtonsLookDestructive) {
    const QString sheet = themeStyleSheet();
    EXPECT_TRUE(sheet.contains(QStringLiteral("QPushButton[role=\"destructive\"], QPushButton[role=\"danger\"]")));
}

// The strongest difference in lightness (0-255) between any pixel of `area` and the colour at its top-left corner.
int strongestContrast(const QImage &image, const QRect &area) {
    const int ground = qGray(image.pixel(area.topLeft()));
    int strongest = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) strongest = std::max(strongest, std::abs(qGray(image.pixel(x, y)) - ground));
    return strongest;
}

// Unticked boxes stand out from a dark dialog, both a plain check box and a box in a table cell, whatever the
// dialog's own style sheet says about its tables.
TEST(ThemeStyleSheet, UntickedBoxesAreVisibleOnTheDarkTheme) {
    QDialog dialog;
    dialog.setStyleSheet(QStringLiteral("QDialog{background:#111827;} QTableWidget{background:#0f172a;}"
                                        "QTableWidget::item{padding:5px 6px;}"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *box = new QCheckBox(&dialog);
    layout->addWidget(box);
    auto *table = new QTableWidget(1, 1, &dialog);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    auto *tick = new QTableWidgetItem;
    tick->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    tick->setCheckState(Qt::Unchecked);
    table->setItem(0, 0, tick);
    layout->addWidget(table);
    dialog.resize(200, 160);
    dialog.show();
    QApplication::processEvents();

    const QImage dialogPicture = dialog.grab().toImage();
    EXPECT_GE(strongestContrast(dialogPicture, box->geometry().adjusted(-3, -3, 3, 3)), 80);
    const QImage tablePicture = table->viewport()->grab().toImage();
    EXPECT_GE(strongestContrast(tablePicture, table->visualItemRect(tick).adjusted(1, 1, -2, -2)), 80);
}

// A ticked box shows a tick, not only another fill: a filled square reads as a button or as a box one cannot tell from
// a dark one. Both the boxes of a form and those of a table share the rule.
TEST(ThemeStyleSheet, TickedBoxesShowATick) {
    initThemeResources();
    QDialog dialog;
    dialog.setStyleSheet(themeStyleSheet());
    auto *layout = new QVBoxLayout(&dialog);
    auto *box = new QCheckBox(QStringLiteral("keyring"), &dialog);
    layout->addWidget(box);
    auto *table = new QTableWidget(1, 1, &dialog);
    auto *item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    table->setItem(0, 0, item);
    layout->addWidget(table);
    dialog.resize(240, 160);
    dialog.show();
    QApplication::processEvents();

    // The colours of the indicator, each counted once it covers a few pixels: a fill is one colour (with its
    // anti-aliased edge), a tick on a fill is a light colour on a dark or saturated one.
    const auto lightPixels = [](const QImage &picture, const QRect &area) {
        int light = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (picture.rect().contains(x, y) && qGray(picture.pixel(x, y)) > 200) ++light;
        return light;
    };
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    for (const bool checked : {false, true}) {
        box->setChecked(checked);
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        QApplication::processEvents();
        const int boxLight = lightPixels(box->grab().toImage(), indicator);
        const int tableLight = lightPixels(table->viewport()->grab().toImage(), table->visualItemRect(item));
        if (checked) {
            EXPECT_GE(boxLight, 6) << "a ticked box shows no tick";
            EXPECT_GE(tableLight, 6) << "a ticked table box shows no tick";
        } else {
            EXPECT_EQ(boxLight, 0) << "an unticked box shows a tick";
        }
    }
}

// How `w` looks: the lightness of its fill (a few pixels in from its left edge, clear of text) and of its
// brightest pixel (its text).
struct Look {
    int fill;
    int brightest;
};

Look lookOf(QWidget *w) {
    const QImage picture = w->grab().toImage();
    Look look{qGray(picture.pixel(6, picture.height() / 2)), 0};
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) look.brightest = std::max(look.brightest, qGray(picture.pixel(x, y)));
    return look;
}

// A disabled control looks disabled in a feature dialog as elsewhere: the feature dialog's own button rules must
// not paint a disabled primary button (or a spin box) like an enabled one.
TEST(ThemeStyleSheet, DisabledControlsLookDisabledInEveryDialog) {
    for (const bool feature : {true, false}) {
        QDialog dialog;
        if (feature) dialog.setProperty("role", QStringLiteral("featureDialog"));
        auto *layout = new QVBoxLayout(&dialog);
        QList<QWidget *> controls;
        for (const char *role : {"primary", "secondary", "destructive"}) {
            auto *button = new QPushButton(QStringLiteral("Start"), &dialog);
            button->setProperty("role", QString::fromLatin1(role));
            controls << button;
        }
        auto *spin = new QSpinBox(&dialog);
        spin->setValue(88);
        controls << spin << new QLineEdit(QStringLiteral("88"), &dialog);
        for (QWidget *control : controls) layout->addWidget(control);
        dialog.show();
        QApplication::processEvents();
        for (QWidget *control : controls) {
            const Look enabled = lookOf(control);
            control->setEnabled(false);
            const Look disabled = lookOf(control);
            control->setEnabled(true);
            // Dimmed text, or another fill: either is a visible step.
            const int step = std::max(enabled.brightest - disabled.brightest, std::abs(enabled.fill - disabled.fill));
            EXPECT_GE(step, 24) << (feature ? "feature dialog, " : "plain dialog, ")
                                << control->metaObject()->className() << " "
                                << control->property("role").toString().toStdString();
        }
    }
}

// A mode button that stays pressed (a draw mode, a view mode) shows it, as the mode chips do.
TEST(ThemeStyleSheet, CheckedModeButtonsLookPressed) {
    for (const bool feature : {true, false}) {
        QDialog dialog;
        if (feature) dialog.setProperty("role", QStringLiteral("featureDialog"));
        auto *layout = new QVBoxLayout(&dialog);
        auto *button = new QPushButton(QStringLiteral("Quick RGB box"), &dialog);
        button->setProperty("role", QStringLiteral("secondary"));
        button->setCheckable(true);
        layout->addWidget(button);
        dialog.show();
        QApplication::processEvents();
        const Look off = lookOf(button);
        button->setChecked(true);
        const Look on = lookOf(button);
        EXPECT_GE(std::abs(on.fill - off.fill), 24) << (feature ? "feature dialog" : "plain dialog");
    }
}

TEST(ThemeFont, PreferredFamilyFromInstalledList) {
    const QString fallback = QStringLiteral("Fallback Sans");
    const struct {
        QStringList installed;
        QString expected;
    } cases[] = {
        {{QStringLiteral("DejaVu Sans"), QStringLiteral("Microsoft YaHei")}, QStringLiteral("Microsoft YaHei")},
        {{QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Serif")}, fallback},
        {{}, fallback},
        // Preference order wins over the order of the installed list.
        {{QStringLiteral("Segoe UI"), QStringLiteral("PingFang SC")}, QStringLiteral("PingFang SC")},
        // Letter case is ignored and a longer installed name starting with the preferred one counts, as spelled.
        {{QStringLiteral("noto sans cjk sc medium")}, QStringLiteral("noto sans cjk sc medium")},
        {{QStringLiteral("Microsoft YaHei"), QStringLiteral("Microsoft YaHei UI")}, QStringLiteral("Microsoft YaHei UI")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(chooseUiFontFamily(c.installed, fallback), c.expected) << c.installed.join(QLatin1Char(',')).toStdString();
}

TEST(ThemeFont, JapaneseTakesAFaceMadeForItBeforeTheChineseOne) {
    const QString fallback = QStringLiteral("Fallback Sans");
    const QStringList windows = {QStringLiteral("Segoe UI"), QStringLiteral("Microsoft YaHei UI"),
                                 QStringLiteral("Yu Gothic UI"), QStringLiteral("Noto Sans CJK JP")};
    const QStringList linux = {QStringLiteral("Noto Sans CJK HK"), QStringLiteral("DejaVu Sans"),
                               QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans CJK SC")};
    const QStringList chineseOnly = {QStringLiteral("Noto Sans CJK SC")};
    const struct {
        const char *language;
        QStringList installed;
        QStringList expected;
    } cases[] = {
        {"zh-CN", linux, {QStringLiteral("Noto Sans CJK SC")}},
        {"ja-JP", linux, {QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans CJK SC")}},
        {"en-US", linux, {QStringLiteral("Noto Sans CJK SC")}},
        // Vietnamese takes the Japanese cut of the same face for its proportional curly quotes.
        {"vi-VN", linux, {QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans CJK SC")}},
        {"vi-VN", chineseOnly, {QStringLiteral("Noto Sans CJK SC")}},
        // The Windows faces stay ahead of the Linux ones.
        {"zh-CN", windows, {QStringLiteral("Microsoft YaHei UI")}},
        {"ja-JP", windows, {QStringLiteral("Yu Gothic UI"), QStringLiteral("Microsoft YaHei UI")}},
        {"vi-VN", windows, {QStringLiteral("Microsoft YaHei UI")}},
        // Without a face of its own a language keeps the Chinese one; before a language is known, Chinese.
        {"ja-JP", chineseOnly, {QStringLiteral("Noto Sans CJK SC")}},
        {"vi-VN", {}, {fallback}},
        {"", linux, {QStringLiteral("Noto Sans CJK SC")}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(uiFontFamilies(QString::fromLatin1(c.language), c.installed, fallback), c.expected)
            << c.language << " " << c.installed.join(QLatin1Char(',')).toStdString();
}

// A record or an editor draws Han characters in the language's forms too: each CJK face of the language comes with
// its fixed-width cut before it, after the Latin fixed-width faces.
TEST(ThemeFont, FixedWidthFamiliesFollowTheLanguage) {
    const QString fallback = QStringLiteral("Fallback Sans");
    const QStringList linux = {QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans CJK SC"),
                               QStringLiteral("Noto Sans Mono CJK JP"), QStringLiteral("Noto Sans Mono CJK SC")};
    const QStringList noMonoCut = {QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans CJK SC")};
    const QStringList latin = {QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono")};
    const struct {
        const char *language;
        QStringList installed;
        QStringList expected;
    } cases[] = {
        {"ja-JP", linux,
         latin + QStringList{"Noto Sans Mono CJK JP", "Noto Sans CJK JP", "Noto Sans Mono CJK SC", "Noto Sans CJK SC"}},
        {"zh-CN", linux, latin + QStringList{"Noto Sans Mono CJK SC", "Noto Sans CJK SC"}},
        {"en-US", linux, latin + QStringList{"Noto Sans Mono CJK SC", "Noto Sans CJK SC"}},
        {"ja-JP", noMonoCut, latin + QStringList{"Noto Sans CJK JP", "Noto Sans CJK SC"}},
        {"ja-JP", {}, latin + QStringList{fallback}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(monoFontFamilies(QString::fromLatin1(c.language), c.installed, fallback), c.expected)
            << c.language << " " << c.installed.join(QLatin1Char(',')).toStdString();
}

TEST(ThemeBadges, LevelColours) {
    EXPECT_EQ(statusBadgeStyleSheet(0), QStringLiteral("background:#16281D;color:#4ADE80;border-radius:4px;padding:3px 9px;"));
    EXPECT_EQ(statusBadgeStyleSheet(1), QStringLiteral("background:#2A2412;color:#FBBF24;border-radius:4px;padding:3px 9px;"));
    for (int level : {2, -1, 7})
        EXPECT_EQ(statusBadgeStyleSheet(level),
                  QStringLiteral("background:#2A1618;color:#F87171;border-radius:4px;padding:3px 9px;"));
}

// A page taller than its scroll area with a spin box and a combo box on it, and the guard installed.
class WheelGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        guard = std::make_unique<Rq6WheelGuard>();
        qApp->installEventFilter(guard.get());
        area = std::make_unique<QScrollArea>();
        area->resize(300, 200);
        auto *page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        spin = new QSpinBox(page);
        spin->setRange(0, 100);
        spin->setValue(50);
        layout->addWidget(spin);
        combo = new QComboBox(page);
        for (int i = 0; i < 60; ++i) combo->addItem(QStringLiteral("item %1").arg(i));
        combo->setMaxVisibleItems(5);
        layout->addWidget(combo);
        other = new QSpinBox(page);
        layout->addWidget(other);
        page->setMinimumHeight(2000);
        area->setWidget(page);
        area->show();
        QApplication::setActiveWindow(area.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(area.get()));
    }

    void TearDown() override {
        qApp->removeEventFilter(guard.get());
        area.reset();
    }

    static void wheel(QWidget *target) {
        const QPoint at = target->rect().center();
        QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    }

    int pageScroll() const { return area->verticalScrollBar()->value(); }

    std::unique_ptr<Rq6WheelGuard> guard;
    std::unique_ptr<QScrollArea> area;
    QSpinBox *spin = nullptr;
    QSpinBox *other = nullptr;
    QComboBox *combo = nullptr;
};

TEST_F(WheelGuardTest, SpinBoxTakesTheWheelOnlyAfterAClickAndUntilFocusLeaves) {
    wheel(spin);
    EXPECT_EQ(spin->value(), 50);
    const int scrolled = pageScroll();
    EXPECT_GT(scrolled, 0);

    QTest::mouseClick(spin, Qt::LeftButton, Qt::NoModifier, spin->rect().center() - QPoint(10, 0));
    spin->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(spin->hasFocus());
    wheel(spin);
    EXPECT_EQ(spin->value(), 49);
    EXPECT_EQ(pageScroll(), scrolled);

    other->setFocus(Qt::TabFocusReason);
    ASSERT_FALSE(spin->hasFocus());
    wheel(spin);
    EXPECT_EQ(spin->value(), 49);
    EXPECT_GT(pageScroll(), scrolled);
    EXPECT_EQ(spin->focusPolicy(), Qt::StrongFocus);
}

TEST_F(WheelGuardTest, ClosedComboScrollsThePageOpenListScrollsItself) {
    wheel(combo);
    EXPECT_EQ(combo->currentIndex(), 0);
    const int scrolled = pageScroll();
    EXPECT_GT(scrolled, 0);

    combo->showPopup();
    QAbstractItemView *list = combo->view();
    ASSERT_TRUE(QTest::qWaitFor([list] { return list->isVisible(); }, 5000));
    const int listBefore = list->verticalScrollBar()->value();
    wheel(list->viewport());
    EXPECT_GT(list->verticalScrollBar()->value(), listBefore);
    EXPECT_EQ(pageScroll(), scrolled);
    combo->hidePopup();
}

} // namespace
