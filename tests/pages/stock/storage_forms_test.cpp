// The storage page forms as object trees, and the slot rectangles of the colour view.
#include "pages/stock/StorageOverlay.h"
#include "pages/stock/TallyformPages.h"

#include "app/widgets/Rq6ToggleSwitch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Builds the two storage form pages, compares a selection of their widgets with expected tables,
// and then checks painted slot rectangles pixel by pixel. Every table row is one Node, and
// checkTree finds the widget by object name and compares its class, parent, visibility and role.
// The numeric columns are read only for spin boxes and check boxes, so other rows leave them at
// zero. The rectangle test uses neither table; it paints into an image in memory and samples
// single pixels.
struct Node {
    const char *name;
    const char *className;
    const char *parent;   // object name of the parent widget
    double minimum, maximum, start; // spin boxes (0, 0, 0 otherwise); switches: start 1 = on
    bool shown;           // visible once the page is shown
    const char *role;     // "" for none
};

// The rows below regionTallyform, directly or through stkEditBox, are expected hidden because a Qt
// child is not visible while an ancestor is hidden. Their ranges and start values are still
// checked, since those do not depend on visibility.
const Node kConfigTree[] = {
    {"tabStorageScroll", "QScrollArea", "tabStorage", 0, 0, 0, true, ""},
    {"stockConfig3DTable", "QTableWidget", "stockConfig3DCard", 0, 0, 0, true, ""},
    {"stockConfig2DCount", "QLabel", "stockConfig2DCard", 0, 0, 0, true, ""},
    {"regionTallyform", "QWidget", "tabStorage", 0, 0, 0, false, ""},
    {"stkDrawRoiCheck", "rq6ui::Rq6ToggleSwitch", "regionTfBox", 0, 0, 1, false, ""},
    {"stkTargetSelectLabel", "QLabel", "regionTfBox", 0, 0, 0, false, "muted"},
    {"stkTargetList", "QListWidget", "regionTfBox", 0, 0, 0, false, ""},
    {"stkSummaryXMinLabel", "QLabel", "regionTfBox", 0, 0, 0, false, "faint"},
    {"stkDraw2dBtn", "QPushButton", "regionTfBox", 0, 0, 0, false, "primary"},
    {"overheadBtn", "QPushButton", "regionTfBox", 0, 0, 0, false, "secondary"},
    {"stkSaveDeployBtn", "QPushButton", "regionTfBox", 0, 0, 0, false, "primary"},
    {"stkEditBox", "QGroupBox", "regionTallyform", 0, 0, 0, false, ""},
    {"stk3dMinX", "QSpinBox", "stkEditBox", -1000000, 1000000, 0, false, ""},
    {"stk3dMaxZ", "QSpinBox", "stkEditBox", -1000000, 1000000, 1000, false, ""},
    {"stk2dMaxY", "QSpinBox", "stkEditBox", 0, 100000, 200, false, ""},
    {"stkColorG", "QSpinBox", "stkEditBox", 0, 255, 120, false, ""},
    {"stkPosvCheck", "rq6ui::Rq6ToggleSwitch", "stkEditBox", 0, 0, 1, false, ""},
    {"stkUpdateBtn", "QPushButton", "stkEditBox", 0, 0, 0, false, "primary"},
    {"stkStep3d", "QDoubleSpinBox", "stkEditBox", 0.1, 1000, 5, false, ""},
    {"stkDragPad", "DragPadWidget", "stkEditBox", 0, 0, 0, false, ""},
};

// stockHiddenFields is hidden and takes its children with it, so stk2dThresh and stockTriggerOnly
// are expected hidden too. A row's parent is the direct parent widget, so moving a field into
// another box fails here even if it looks the same on screen.
const Node kGlobalTree[] = {
    {"stockHiddenFields", "QWidget", "stockGlobalPage", 0, 0, 0, false, ""},
    {"stk2dThresh", "QDoubleSpinBox", "stockHiddenFields", 0, 1, 0.2, false, ""},
    {"stockTriggerOnly", "QCheckBox", "stockHiddenFields", 0, 0, 0, false, ""},
    {"stkModelPath", "QLineEdit", "stockModelBox", 0, 0, 0, false, ""},
    {"stockInterval", "QSpinBox", "stockBasicBox", 0, 600000, 0, true, ""},
    {"stkDamping", "QSpinBox", "stockBasicBox", 1, 30, 3, true, ""},
    {"stkDampingLbl", "QLabel", "stockBasicBox", 0, 0, 0, true, "muted"},
    {"stkFilterGround", "QSpinBox", "stockBasicBox", -100000, 100000, 80, true, ""},
    {"stkPtCount", "QSpinBox", "stockBasicBox", -1, 1000000, -1, true, ""},
    {"stkAlignCheck", "rq6ui::Rq6ToggleSwitch", "stkVolumeAdminBox", 0, 0, 1, true, ""},
    {"stkAlignAngle", "QSpinBox", "stkVolumeAdminBox", 0, 45, 5, true, ""},
    {"stkVolumeExpand", "QDoubleSpinBox", "stockAdvancedBox", 0, 2, 0.5, true, ""},
    {"stockParamDeploy", "QPushButton", "stockParamActions", 0, 0, 0, true, ""},
};

// Taking the table by array reference lets N be deduced and keeps the range-for working. A failed
// ASSERT returns from this function only: the remaining rows go unchecked, but the calling test
// carries on.
template <std::size_t N>
void checkTree(QWidget &page, const Node (&tree)[N]) {
    // The page has to be shown first, because isVisible() is false for every widget of a window
    // that has not been shown.
    page.show();
    for (const Node &n : tree) {
        SCOPED_TRACE(n.name);
        auto *w = page.findChild<QWidget *>(QString::fromLatin1(n.name));
        ASSERT_NE(w, nullptr);
        // The meta object gives the exact class with its namespace, so a plain QCheckBox in place
        // of rq6ui::Rq6ToggleSwitch fails.
        EXPECT_STREQ(w->metaObject()->className(), n.className);
        ASSERT_NE(w->parentWidget(), nullptr);
        EXPECT_EQ(w->parentWidget()->objectName(), QString::fromLatin1(n.parent));
        EXPECT_EQ(w->isVisible(), n.shown);
        // An unset property converts to an empty string, so "" in the table also matches a widget
        // that has no role.
        EXPECT_EQ(w->property("role").toString(), QString::fromLatin1(n.role));
        if (auto *spin = qobject_cast<QSpinBox *>(w)) {
            EXPECT_EQ(spin->minimum(), n.minimum);
            EXPECT_EQ(spin->maximum(), n.maximum);
            EXPECT_EQ(spin->value(), n.start);
        } else if (auto *dspin = qobject_cast<QDoubleSpinBox *>(w)) {
            EXPECT_DOUBLE_EQ(dspin->minimum(), n.minimum);
            EXPECT_DOUBLE_EQ(dspin->maximum(), n.maximum);
            EXPECT_DOUBLE_EQ(dspin->value(), n.start);
        } else if (auto *box = qobject_cast<QCheckBox *>(w)) {
            // Start is a double shared with the spin boxes; for a check box exactly 1 means
            // checked and anything else unchecked.
            EXPECT_EQ(box->isChecked(), n.start == 1);
        }
    }
}

} // namespace

TEST(StorageForms, ObjectTrees) {
    QWidget config;
    Ui_TallyformConfigPage configForm;
    configForm.setupUi(&config);
    // setupUi names a page that has no name yet. The table relies on it, since several rows give
    // tabStorage as their parent.
    EXPECT_EQ(config.objectName(), QStringLiteral("tabStorage"));
    checkTree(config, kConfigTree);
    EXPECT_EQ(configForm.stkRuleCombo->property("rq6_i18n_ignore").toBool(), true);
    EXPECT_EQ(configForm.stkRuleCombo->itemText(2), QStringLiteral("深度+语义 (3D)"));

    QWidget global;
    // Set before setupUi, to show that an existing name is not overwritten.
    global.setObjectName(QStringLiteral("named"));
    Ui_TallyformGlobalPage globalForm;
    globalForm.setupUi(&global);
    EXPECT_EQ(global.objectName(), QStringLiteral("named")) << "a named page keeps its name";
    // Renamed because the first row of kGlobalTree expects stockHiddenFields to sit in a parent
    // called stockGlobalPage.
    global.setObjectName(QStringLiteral("stockGlobalPage"));
    checkTree(global, kGlobalTree);
}

TEST(StorageOverlay, OnlyRuleZeroRectanglesClampedAndTheHighlightedOneYellow) {
    std::vector<rq6ui::StorageTarget> slotList(3);
    slotList[0].id = QStringLiteral("F1");
    slotList[0].rule = 0;
    slotList[0].has2d = true;
    // The four numbers are two corners, x and y each. Sorted, they give x 20 to 150 and y 10 to
    // 30, and the image is only 100 wide, so the right edge lands on column 99.
    slotList[0].coord2d = {150.0f, 30.0f, 20.0f, 10.0f}; // inverted, right edge beyond the image
    slotList[0].color = {0, 0, 255};
    slotList[1].id = QStringLiteral("F2");
    slotList[1].rule = 0;
    slotList[1].has2d = true;
    slotList[1].coord2d = {10.0f, 50.0f, 40.0f, 70.0f};
    slotList[1].color = {0, 255, 0};
    slotList[2].id = QStringLiteral("D1");
    // has2d is set and the rectangle lies inside the image, so rule 1 alone keeps this slot from
    // being drawn.
    slotList[2].rule = 1;
    slotList[2].has2d = true;
    slotList[2].coord2d = {60.0f, 60.0f, 90.0f, 75.0f};
    QImage image(100, 80, QImage::Format_RGB32);
    image.fill(Qt::black);
    rq6ui::drawStorageSlotRectangles(image, slotList, QStringLiteral("F1"));
    const QColor yellow(255, 230, 0);
    // Row 20 lies between the top edge at 10 and the bottom edge at 30, so the samples on it meet
    // only the vertical edges.
    EXPECT_EQ(image.pixelColor(99, 20), yellow) << "clamped to the last column";
    EXPECT_EQ(image.pixelColor(20, 20), yellow) << "left edge at the smaller x";
    EXPECT_EQ(image.pixelColor(21, 20), yellow) << "3 px wide";
    EXPECT_EQ(image.pixelColor(25, 60), QColor(Qt::black)) << "inside stays";
    EXPECT_EQ(image.pixelColor(10, 60), QColor(0, 255, 0)) << "the other slot in its own colour";
    EXPECT_EQ(image.pixelColor(11, 60), QColor(Qt::black)) << "1 px wide";
    // x 60 is the slot's left edge and y 70 lies between 60 and 75, so a drawn outline would
    // colour this pixel.
    EXPECT_EQ(image.pixelColor(60, 70), QColor(Qt::black)) << "a depth slot is not drawn";
}
