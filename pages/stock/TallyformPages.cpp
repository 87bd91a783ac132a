/*
 * Builds the widget trees of two pages, the slot configuration and the shared detection
 * parameters, without handling slot data itself. Each setupUi creates the widgets, arranges them
 * in layouts under the given page, writes the texts through retranslateUi and then connects slots
 * by object name. The widget members are plain pointers assigned by setupUi, while Qt's parent
 * tree owns the objects behind them, so retranslateUi may run only after setupUi and while the
 * page lives. Both pages also carry hidden widgets that keep values and states without showing
 * them.
 */
#include "pages/stock/TallyformPages.h"
#include "app/Repolish.h"

#include "app/widgets/DragPadWidget.h"
#include "app/widgets/Rq6ToggleSwitch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

using rq6ui::setStyleRole;

using rq6ui::Rq6ToggleSwitch;

namespace {

// Each page has its own translation context, so a text used on both, such as that of the deploy
// button, is looked up separately for each. Without a matching translation, translate returns the
// source text itself.
QString configText(const char *source) { return QCoreApplication::translate("TallyformConfigPage", source); }
QString globalText(const char *source) { return QCoreApplication::translate("TallyformGlobalPage", source); }

// The parent passed here owns the widget and deletes it. The object name matters as much as the
// member: findChild, style sheet selectors and connectSlotsByName go by it. Creating a widget does
// not place it; that takes an addWidget or a form cell afterwards.
template <typename T>
T *make(QWidget *parent, const char *name) {
    auto *w = new T(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The layout starts without a parent, so nothing owns it until it is passed to addLayout. One that
// is made here and not added anywhere would leak, and its widgets would stay unarranged.
template <typename L>
L *makeLayout(const char *name) {
    auto *l = new L;
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

QSpinBox *spin(QWidget *parent, const char *name, int lo, int hi, int value) {
    auto *s = make<QSpinBox>(parent, name);
    // The range must come before the value, because setValue clamps to the current range and a new
    // QSpinBox covers 0 to 99: the 1000 of stk3dMaxX would end as 99 and the -1 of stkPtCount as
    // 0.
    s->setRange(lo, hi);
    s->setValue(value);
    return s;
}

QDoubleSpinBox *doubleSpin(QWidget *parent, const char *name, double lo, double hi, double step, double value) {
    auto *s = make<QDoubleSpinBox>(parent, name);
    // Decimals come first because the range and the value are rounded to them, then the range
    // before the value, as in spin. Mind the argument order when calling: the step stands before
    // the starting value.
    s->setDecimals(2);
    s->setRange(lo, hi);
    s->setSingleStep(step);
    s->setValue(value);
    return s;
}

// A spacer is no QObject and has no parent; the layout that receives it through addItem owns and
// deletes it, so each place needs an item of its own.
QSpacerItem *rowSpacer(int w, int h, QSizePolicy::Policy hp, QSizePolicy::Policy vp) { return new QSpacerItem(w, h, hp, vp); }

// Passing the frame to the layout's constructor installs it as the frame's layout, so no addLayout
// is needed. The layout goes back through the reference parameter, for the caller to keep in a
// member.
QFrame *card(QWidget *parent, const char *name, const char *layoutName, QVBoxLayout *&layout) {
    auto *frame = make<QFrame>(parent, name);
    layout = new QVBoxLayout(frame);
    layout->setObjectName(QString::fromLatin1(layoutName));
    layout->setContentsMargins(6, 6, 6, 6);
    return frame;
}

} // namespace

// Meant to run once per page: tabStorageLayout becomes the page's one layout, and a second run
// would find it taken and create a second set of widgets. The hidden side panel comes first, then
// the visible scroll area, then texts and connections, which need everything before them.
void Ui_TallyformConfigPage::setupUi(QWidget *page) {
    if (page->objectName().isEmpty()) page->setObjectName(QStringLiteral("tabStorage"));

    // Side panel, hidden; the slot list and editing state live here.
    regionTallyform = make<QWidget>(page, "regionTallyform");
    // Hiding the parent keeps everything below it out of sight while the child widgets still hold
    // their values. The panel is a child of the page but is not added to tabStorageLayout, so it
    // takes no space there and has no managed position.
    regionTallyform->setVisible(false);
    regionTfLayout = new QVBoxLayout(regionTallyform);
    regionTfLayout->setObjectName(QStringLiteral("regionTfLayout"));
    regionTfLayout->setSpacing(8);
    regionTfLayout->setContentsMargins(0, 0, 0, 0);
    regionTfBox = make<QGroupBox>(regionTallyform, "regionTfBox");
    regionTfBoxLayout = new QVBoxLayout(regionTfBox);
    regionTfBoxLayout->setObjectName(QStringLiteral("regionTfBoxLayout"));
    regionTfBoxLayout->setSpacing(6);
    regionTfBoxLayout->setContentsMargins(10, 26, 10, 10);
    QWidget *box = regionTfBox;
    stkDrawRoiCheck = make<Rq6ToggleSwitch>(box, "stkDrawRoiCheck");
    // Set before connectSlotsByName runs, so this starting state reaches no slot connected by
    // name. The switch is also hidden on its own and would stay hidden if the panel around it were
    // shown.
    stkDrawRoiCheck->setChecked(true);
    stkDrawRoiCheck->setVisible(false);
    regionTfBoxLayout->addWidget(stkDrawRoiCheck);
    stkTargetSelectLabel = make<QLabel>(box, "stkTargetSelectLabel");
    regionTfBoxLayout->addWidget(stkTargetSelectLabel);
    stkTargetList = make<QListWidget>(box, "stkTargetList");
    // Lets the user mark several slots with Ctrl or Shift, as the text of stkTargetHint describes
    // for a batch deploy; the default mode of a QListWidget allows one at a time.
    stkTargetList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    stkTargetList->setMaximumHeight(150);
    regionTfBoxLayout->addWidget(stkTargetList);
    stkObjectBox = make<QGroupBox>(box, "stkObjectBox");
    stkObjectLayout = new QVBoxLayout(stkObjectBox);
    stkObjectLayout->setObjectName(QStringLiteral("stkObjectLayout"));
    stkTargetSearch = make<QLineEdit>(stkObjectBox, "stkTargetSearch");
    stkObjectLayout->addWidget(stkTargetSearch);
    stkTargetChoices = make<QListWidget>(stkObjectBox, "stkTargetChoices");
    stkTargetChoices->setMaximumHeight(160);
    stkObjectLayout->addWidget(stkTargetChoices);
    stkTargetHint = make<QLabel>(stkObjectBox, "stkTargetHint");
    stkTargetHint->setWordWrap(true);
    stkObjectLayout->addWidget(stkTargetHint);
    stkTargetsDeploy = make<QPushButton>(stkObjectBox, "stkTargetsDeploy");
    stkObjectLayout->addWidget(stkTargetsDeploy);
    regionTfBoxLayout->addWidget(stkObjectBox);

    stkXySummaryLabel = make<QLabel>(box, "stkXySummaryLabel");
    regionTfBoxLayout->addWidget(stkXySummaryLabel);
    stkSummaryXyGrid = makeLayout<QGridLayout>("stkSummaryXyGrid");
    stkSummaryXyGrid->setHorizontalSpacing(6);
    stkSummaryXyGrid->setVerticalSpacing(6);
    // Read-only fields can be selected and copied but not typed into. Their text is left empty
    // here: retranslateUi puts a dash into the six bounds and a fixed text into stkProjection.
    auto summaryField = [box](const char *name) {
        auto *e = make<QLineEdit>(box, name);
        e->setReadOnly(true);
        return e;
    };
    stkSummaryXMinLabel = make<QLabel>(box, "stkSummaryXMinLabel");
    stkSummaryXMin = summaryField("stkSummaryXMin");
    stkSummaryXMaxLabel = make<QLabel>(box, "stkSummaryXMaxLabel");
    stkSummaryXMax = summaryField("stkSummaryXMax");
    stkSummaryYMinLabel = make<QLabel>(box, "stkSummaryYMinLabel");
    stkSummaryYMin = summaryField("stkSummaryYMin");
    stkSummaryYMaxLabel = make<QLabel>(box, "stkSummaryYMaxLabel");
    stkSummaryYMax = summaryField("stkSummaryYMax");
    stkSummaryXyGrid->addWidget(stkSummaryXMinLabel, 0, 0);
    stkSummaryXyGrid->addWidget(stkSummaryXMin, 0, 1);
    stkSummaryXyGrid->addWidget(stkSummaryXMaxLabel, 0, 2);
    stkSummaryXyGrid->addWidget(stkSummaryXMax, 0, 3);
    stkSummaryXyGrid->addWidget(stkSummaryYMinLabel, 1, 0);
    stkSummaryXyGrid->addWidget(stkSummaryYMin, 1, 1);
    stkSummaryXyGrid->addWidget(stkSummaryYMaxLabel, 1, 2);
    stkSummaryXyGrid->addWidget(stkSummaryYMax, 1, 3);
    regionTfBoxLayout->addLayout(stkSummaryXyGrid);
    stkZSummaryLabel = make<QLabel>(box, "stkZSummaryLabel");
    regionTfBoxLayout->addWidget(stkZSummaryLabel);
    stkSummaryZRow = makeLayout<QHBoxLayout>("stkSummaryZRow");
    stkSummaryZRow->setSpacing(6);
    stkSummaryZMinLabel = make<QLabel>(box, "stkSummaryZMinLabel");
    stkSummaryZMin = summaryField("stkSummaryZMin");
    stkSummaryZMaxLabel = make<QLabel>(box, "stkSummaryZMaxLabel");
    stkSummaryZMax = summaryField("stkSummaryZMax");
    stkSummaryZRow->addWidget(stkSummaryZMinLabel);
    stkSummaryZRow->addWidget(stkSummaryZMin);
    stkSummaryZRow->addWidget(stkSummaryZMaxLabel);
    stkSummaryZRow->addWidget(stkSummaryZMax);
    regionTfBoxLayout->addLayout(stkSummaryZRow);
    stkProjectionLabel = make<QLabel>(box, "stkProjectionLabel");
    regionTfBoxLayout->addWidget(stkProjectionLabel);
    stkProjection = summaryField("stkProjection");
    regionTfBoxLayout->addWidget(stkProjection);
    stkProjectionHint = make<QLabel>(box, "stkProjectionHint");
    stkProjectionHint->setWordWrap(true);
    regionTfBoxLayout->addWidget(stkProjectionHint);

    stkDrawRow = makeLayout<QHBoxLayout>("stkDrawRow");
    stkDrawRow->setSpacing(8);
    stkCreateRule = make<QComboBox>(box, "stkCreateRule");
    // Three empty items are placeholders that retranslateUi fills by index. setItemText ignores an
    // index that does not exist, so with fewer items a text would go missing without any error.
    // The order matches the rule numbers storageTableRows tells apart: 0 is 2D, 1 is 3D, 2 is
    // semantic 3D.
    stkCreateRule->addItems({QString(), QString(), QString()});
    stkDraw2dBtn = make<QPushButton>(box, "stkDraw2dBtn");
    stkDepthBoxBtn = make<QPushButton>(box, "stkDepthBoxBtn");
    overheadBtn = make<QPushButton>(box, "overheadBtn");
    stkDrawRow->addWidget(stkCreateRule);
    stkDrawRow->addWidget(stkDraw2dBtn);
    stkDrawRow->addWidget(stkDepthBoxBtn);
    stkDrawRow->addWidget(overheadBtn);
    regionTfBoxLayout->addLayout(stkDrawRow);
    regionTfNote = make<QLabel>(box, "regionTfNote");
    regionTfNote->setWordWrap(true);
    regionTfBoxLayout->addWidget(regionTfNote);
    stkSaveStateRow = makeLayout<QHBoxLayout>("stkSaveStateRow");
    stkSaveStateLabel = make<QLabel>(box, "stkSaveStateLabel");
    stkSaveStateRow->addWidget(stkSaveStateLabel);
    stkSaveStateSpacer = rowSpacer(12, 1, QSizePolicy::Expanding, QSizePolicy::Minimum);
    stkSaveStateRow->addItem(stkSaveStateSpacer);
    regionTfBoxLayout->addLayout(stkSaveStateRow);
    stkSaveDeployBtn = make<QPushButton>(box, "stkSaveDeployBtn");
    regionTfBoxLayout->addWidget(stkSaveDeployBtn);
    regionTfLayout->addWidget(regionTfBox);

    // Slot editor box, hidden.
    stkEditBox = make<QGroupBox>(regionTallyform, "stkEditBox");
    // Hidden separately from the panel: showing regionTallyform alone leaves this box hidden until
    // it is shown itself.
    stkEditBox->setVisible(false);
    stkEditLayout = new QVBoxLayout(stkEditBox);
    stkEditLayout->setObjectName(QStringLiteral("stkEditLayout"));
    stkEditLayout->setSpacing(6);
    stkEditLayout->setContentsMargins(10, 26, 10, 10);
    QWidget *edit = stkEditBox;
    // Each call appends its row to stkEditLayout at once, so the order of the calls is the order
    // on screen, and that layout must already exist. The row comes back empty and is filled
    // afterwards.
    auto row = [this](const char *name, int spacing) {
        auto *r = makeLayout<QHBoxLayout>(name);
        r->setSpacing(spacing);
        stkEditLayout->addLayout(r);
        return r;
    };
    // Makes a fresh item per call: a layout deletes the items it holds, so one item shared between
    // rows would be deleted twice.
    auto spacer = [] { return rowSpacer(10, 1, QSizePolicy::Expanding, QSizePolicy::Minimum); };
    stkIdRow = row("stkIdRow", 6);
    stkIdLbl = make<QLabel>(edit, "stkIdLbl");
    stkIdEdit = make<QLineEdit>(edit, "stkIdEdit");
    stkRuleLbl = make<QLabel>(edit, "stkRuleLbl");
    stkRuleCombo = make<QComboBox>(edit, "stkRuleCombo");
    stkRuleCombo->addItems({QString(), QString(), QString()});
    stkRuleCombo->setProperty("rq6_i18n_ignore", true);
    // The casts give the braced list a single element type, which QLabel, QLineEdit and QComboBox
    // pointers would not deduce to by themselves. The later rows name the list type explicitly, to
    // the same end.
    for (QWidget *w : {static_cast<QWidget *>(stkIdLbl), static_cast<QWidget *>(stkIdEdit),
                       static_cast<QWidget *>(stkRuleLbl), static_cast<QWidget *>(stkRuleCombo)})
        stkIdRow->addWidget(w);
    stkSemRow = row("stkSemRow", 6);
    stkSemLbl = make<QLabel>(edit, "stkSemLbl");
    stkSemEdit = make<QLineEdit>(edit, "stkSemEdit");
    stkSemRow->addWidget(stkSemLbl);
    stkSemRow->addWidget(stkSemEdit);
    // One symmetrical limit for all six 3D bounds. Since setValue clamps, a coordinate of 1500000
    // would show as 1000000.
    constexpr int kMm = 1000000;
    // Despite its name this row carries the X and the Y bounds; Z follows in a row of its own. The
    // starting values run from 0 to 1000 on each axis, so the initial box is not empty.
    stk3dXRow = row("stk3dXRow", 6);
    stk3dXLbl = make<QLabel>(edit, "stk3dXLbl");
    stk3dMinX = spin(edit, "stk3dMinX", -kMm, kMm, 0);
    stk3dXLe = make<QLabel>(edit, "stk3dXLe");
    stk3dMaxX = spin(edit, "stk3dMaxX", -kMm, kMm, 1000);
    stk3dYLbl = make<QLabel>(edit, "stk3dYLbl");
    stk3dMinY = spin(edit, "stk3dMinY", -kMm, kMm, 0);
    stk3dYLe = make<QLabel>(edit, "stk3dYLe");
    stk3dMaxY = spin(edit, "stk3dMaxY", -kMm, kMm, 1000);
    for (QWidget *w : std::initializer_list<QWidget *>{stk3dXLbl, stk3dMinX, stk3dXLe, stk3dMaxX, stk3dYLbl, stk3dMinY,
                                                       stk3dYLe, stk3dMaxY})
        stk3dXRow->addWidget(w);
    stk3dZRow = row("stk3dZRow", 6);
    stk3dZLbl = make<QLabel>(edit, "stk3dZLbl");
    stk3dMinZ = spin(edit, "stk3dMinZ", -kMm, kMm, 0);
    stk3dZLe = make<QLabel>(edit, "stk3dZLe");
    stk3dMaxZ = spin(edit, "stk3dMaxZ", -kMm, kMm, 1000);
    for (QWidget *w : std::initializer_list<QWidget *>{stk3dZLbl, stk3dMinZ, stk3dZLe, stk3dMaxZ}) stk3dZRow->addWidget(w);
    stk3dZSpacer = spacer();
    stk3dZRow->addItem(stk3dZSpacer);
    stk2dRow = row("stk2dRow", 6);
    stk2dLbl = make<QLabel>(edit, "stk2dLbl");
    stk2dMinX = spin(edit, "stk2dMinX", 0, 100000, 0);
    stk2dXLe = make<QLabel>(edit, "stk2dXLe");
    stk2dMaxX = spin(edit, "stk2dMaxX", 0, 100000, 200);
    stk2dMinY = spin(edit, "stk2dMinY", 0, 100000, 0);
    stk2dYLe = make<QLabel>(edit, "stk2dYLe");
    stk2dMaxY = spin(edit, "stk2dMaxY", 0, 100000, 200);
    for (QWidget *w : std::initializer_list<QWidget *>{stk2dLbl, stk2dMinX, stk2dXLe, stk2dMaxX, stk2dMinY, stk2dYLe,
                                                       stk2dMaxY})
        stk2dRow->addWidget(w);
    stkColorRow = row("stkColorRow", 6);
    stkColorLbl = make<QLabel>(edit, "stkColorLbl");
    // The same 0 to 255 that colourChannel enforces for the 2D editor, so a valid slot colour fits
    // unchanged.
    stkColorR = spin(edit, "stkColorR", 0, 255, 255);
    stkColorG = spin(edit, "stkColorG", 0, 255, 120);
    stkColorB = spin(edit, "stkColorB", 0, 255, 0);
    for (QWidget *w : std::initializer_list<QWidget *>{stkColorLbl, stkColorR, stkColorG, stkColorB})
        stkColorRow->addWidget(w);
    stkColorSpacer = spacer();
    stkColorRow->addItem(stkColorSpacer);
    stkFlagRow = row("stkFlagRow", 12);
    stkFlipCheck = make<Rq6ToggleSwitch>(edit, "stkFlipCheck");
    stkPosvCheck = make<Rq6ToggleSwitch>(edit, "stkPosvCheck");
    stkPosvCheck->setChecked(true);
    stkFlagRow->addWidget(stkFlipCheck);
    stkFlagRow->addWidget(stkPosvCheck);
    stkFlagSpacer = spacer();
    stkFlagRow->addItem(stkFlagSpacer);
    stkBtnRow = row("stkBtnRow", 8);
    stkAddBtn = make<QPushButton>(edit, "stkAddBtn");
    stkUpdateBtn = make<QPushButton>(edit, "stkUpdateBtn");
    stkRemoveBtn = make<QPushButton>(edit, "stkRemoveBtn");
    stkBtnRow->addWidget(stkAddBtn);
    stkBtnRow->addWidget(stkUpdateBtn);
    stkBtnRow->addWidget(stkRemoveBtn);
    stkBtnSpacer = spacer();
    stkBtnRow->addItem(stkBtnSpacer);
    stkDragRow = row("stkDragRow", 8);
    stkDragPad = make<DragPadWidget>(edit, "stkDragPad");
    stkDragPad->setFixedSize(140, 140);
    stkDragRow->addWidget(stkDragPad);
    stkDragStepCol = makeLayout<QVBoxLayout>("stkDragStepCol");
    stkDragStepCol->setSpacing(6);
    stkDragHint = make<QLabel>(edit, "stkDragHint");
    stkDragHint->setWordWrap(true);
    stkDragStepCol->addWidget(stkDragHint);
    stkDragStepRow = makeLayout<QHBoxLayout>("stkDragStepRow");
    stkDragStepRow->setSpacing(6);
    stkStep2dLbl = make<QLabel>(edit, "stkStep2dLbl");
    // Range 0.1 to 100, step 1, start 1. The lower limit keeps the drag step above zero: one step
    // down from 1 would give 0 and is held at 0.1. The 3D step below reaches 1000 and starts at 5.
    stkStep2d = doubleSpin(edit, "stkStep2d", 0.1, 100, 1, 1);
    stkStep3dLbl = make<QLabel>(edit, "stkStep3dLbl");
    stkStep3d = doubleSpin(edit, "stkStep3d", 0.1, 1000, 1, 5);
    for (QWidget *w : std::initializer_list<QWidget *>{stkStep2dLbl, stkStep2d, stkStep3dLbl, stkStep3d})
        stkDragStepRow->addWidget(w);
    stkDragStepCol->addLayout(stkDragStepRow);
    stkDragStepSpacer = rowSpacer(1, 10, QSizePolicy::Minimum, QSizePolicy::Expanding);
    stkDragStepCol->addItem(stkDragStepSpacer);
    stkDragRow->addLayout(stkDragStepCol);
    regionTfLayout->addWidget(stkEditBox);

    // Visible part.
    tabStorageLayout = new QVBoxLayout(page);
    tabStorageLayout->setObjectName(QStringLiteral("tabStorageLayout"));
    tabStorageLayout->setContentsMargins(8, 8, 8, 8);
    tabStorageScroll = make<QScrollArea>(page, "tabStorageScroll");
    // Lets the content follow the size of the viewport; without it the content would keep its own
    // size and not widen with the page.
    tabStorageScroll->setWidgetResizable(true);
    tabStorageScroll->setFrameShape(QFrame::NoFrame);
    // Made without a parent because setWidget below moves it into the scroll area, which then owns
    // it.
    tabStorageContent = make<QWidget>(nullptr, "tabStorageContent");
    tabStorageContentLayout = new QVBoxLayout(tabStorageContent);
    tabStorageContentLayout->setObjectName(QStringLiteral("tabStorageContentLayout"));
    tabStorageContentLayout->setSpacing(12);
    tabStorageContentLayout->setContentsMargins(0, 0, 0, 0);
    QWidget *content = tabStorageContent;
    stockRegionTitle = make<QLabel>(content, "stockRegionTitle");
    tabStorageContentLayout->addWidget(stockRegionTitle);
    stockEditorButtons = makeLayout<QHBoxLayout>("stockEditorButtons");
    stockOpen3d = make<QPushButton>(content, "stockOpen3d");
    stockOpen2d = make<QPushButton>(content, "stockOpen2d");
    stockEditorButtons->addWidget(stockOpen3d);
    stockEditorButtons->addWidget(stockOpen2d);
    tabStorageContentLayout->addLayout(stockEditorButtons);
    // Builds one titled table card and appends it to the content at once, so the calls below
    // decide that 3D stands above 2D. The members are filled through the reference parameters,
    // which keeps both cards alike. Columns and rows of the tables are not set up here.
    auto tableCard = [&](const char *cardName, const char *layoutName, const char *headerName, const char *titleName,
                         const char *countName, const char *tableName, QVBoxLayout *&layout, QHBoxLayout *&header,
                         QLabel *&title, QLabel *&count, QTableWidget *&table) {
        QFrame *frame = card(content, cardName, layoutName, layout);
        header = makeLayout<QHBoxLayout>(headerName);
        title = make<QLabel>(frame, titleName);
        count = make<QLabel>(frame, countName);
        count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        header->addWidget(title);
        header->addWidget(count);
        layout->addLayout(header);
        table = make<QTableWidget>(frame, tableName);
        layout->addWidget(table);
        tabStorageContentLayout->addWidget(frame);
        return frame;
    };
    stockConfig3DCard = tableCard("stockConfig3DCard", "stockConfig3DLayout", "stockConfig3DHeader",
                                  "stockConfig3DTitle", "stockConfig3DCount", "stockConfig3DTable", stockConfig3DLayout,
                                  stockConfig3DHeader, stockConfig3DTitle, stockConfig3DCount, stockConfig3DTable);
    stockConfig2DCard = tableCard("stockConfig2DCard", "stockConfig2DLayout", "stockConfig2DHeader",
                                  "stockConfig2DTitle", "stockConfig2DCount", "stockConfig2DTable", stockConfig2DLayout,
                                  stockConfig2DHeader, stockConfig2DTitle, stockConfig2DCount, stockConfig2DTable);
    stockConfigDeploy = make<QPushButton>(content, "stockConfigDeploy");
    tabStorageContentLayout->addWidget(stockConfigDeploy);
    stockConfigState = make<QLabel>(content, "stockConfigState");
    tabStorageContentLayout->addWidget(stockConfigState);
    tabStorageBottomSpacer = rowSpacer(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);
    tabStorageContentLayout->addItem(tabStorageBottomSpacer);
    // The content has its layout by now, as QScrollArea requires: with a layout added after
    // setWidget the content may stay invisible. This call also brings the content into the page's
    // object tree.
    tabStorageScroll->setWidget(tabStorageContent);
    tabStorageLayout->addWidget(tabStorageScroll);

    // Dereferences nearly every widget member, so it cannot move up before the last of them is
    // created.
    retranslateUi();
    // Connects slots of the page that are named on_, object name, underscore, signal. It searches
    // the page's descendants, so it must follow setWidget, which puts the content under the page,
    // and the naming of the widgets. Coming last, it also keeps starting values and texts from
    // triggering those slots.
    QMetaObject::connectSlotsByName(page);
}

// Can run again after a language change, but it writes display state as well as labels: both
// counts return to 0, both save states to the deployed wording and the summary fields to a dash. A
// caller that runs it later has to fill those in again.
void Ui_TallyformConfigPage::retranslateUi() {
    stockRegionTitle->setText(configText("检测区域"));
    stockOpen3d->setText(configText("3D 编辑 / 增加"));
    stockOpen2d->setText(configText("2D 编辑 / 增加"));
    stockConfig3DTitle->setText(configText("3D 库位表"));
    stockConfig3DCount->setText(QStringLiteral("0"));
    stockConfig2DTitle->setText(configText("2D 库位表"));
    stockConfig2DCount->setText(QStringLiteral("0"));
    stockConfigDeploy->setText(configText("保存并下发"));
    stockConfigState->setText(configText("已下发"));

    regionTfBox->setTitle(configText("库位配置"));
    stkDrawRoiCheck->setText(configText("在深度点云上实时绘制库位框"));
    stkTargetSelectLabel->setText(configText("库位"));
    setStyleRole(stkTargetSelectLabel, "muted");
    stkObjectBox->setTitle(configText("检测物体"));
    stkTargetSearch->setPlaceholderText(configText("搜索类别或 ID"));
    stkTargetHint->setText(configText("选择库位后配置检测物体；按 Ctrl 或 Shift 多选库位，可批量下发。"));
    stkTargetsDeploy->setText(configText("应用到所选库位并批量下发"));
    stkXySummaryLabel->setText(configText("XY 平面范围（只读 · mm）"));
    setStyleRole(stkXySummaryLabel, "muted");
    // Pairs each label with its source text, all under one role. The array must not become static:
    // its pointers belong to this page object, and a second page would then write into the first
    // page's labels.
    const std::pair<QLabel *, const char *> faint[] = {
        {stkSummaryXMinLabel, "X 下限"}, {stkSummaryXMaxLabel, "X 上限"}, {stkSummaryYMinLabel, "Y 下限"},
        {stkSummaryYMaxLabel, "Y 上限"}, {stkSummaryZMinLabel, "Z 下限"}, {stkSummaryZMaxLabel, "Z 上限"},
        {stk3dXLbl, "3D X"},             {stk3dXLe, "≤"},                {stk3dYLbl, "Y"},
        {stk3dYLe, "≤"},                 {stk3dZLbl, "3D Z"},            {stk3dZLe, "≤"},
        {stk2dLbl, "2D 像素框"},         {stk2dXLe, "≤X≤"},              {stk2dYLe, "≤Y≤"},
        {stkColorLbl, "框色 RGB"},       {stkStep2dLbl, "2D 步长"},      {stkStep3dLbl, "3D 步长"},
        {stkDragHint, "拖动选中库位:左键=XY 平移,右键=Z 升降"}};
    for (const auto &[label, text] : faint) {
        label->setText(configText(text));
        setStyleRole(label, "faint");
    }
    for (QLineEdit *e : {stkSummaryXMin, stkSummaryXMax, stkSummaryYMin, stkSummaryYMax, stkSummaryZMin, stkSummaryZMax})
        e->setText(QStringLiteral("—"));
    stkZSummaryLabel->setText(configText("检测高度（只读 · mm）"));
    setStyleRole(stkZSummaryLabel, "muted");
    stkProjectionLabel->setText(configText("结果投影"));
    setStyleRole(stkProjectionLabel, "muted");
    stkProjection->setText(configText("自动 · 俯视"));
    stkProjectionHint->setText(configText("结果投影随地面标定自动确定；库位方向继承标定 RZ，不单独提供旋转。"));
    setStyleRole(stkProjectionHint, "faint");
    stkCreateRule->setItemText(0, configText("2D 库位"));
    stkCreateRule->setItemText(1, configText("3D 库位"));
    stkCreateRule->setItemText(2, configText("语义 3D 库位"));
    stkDraw2dBtn->setText(configText("编辑 / 添加"));
    setStyleRole(stkDraw2dBtn, "primary");
    stkDepthBoxBtn->setText(configText("3D 六面编辑"));
    stkDepthBoxBtn->setToolTip(configText("保留现有六面框功能，编辑当前库位的三维范围"));
    setStyleRole(stkDepthBoxBtn, "secondary");
    overheadBtn->setText(configText("空间画框"));
    overheadBtn->setToolTip(configText("保留现有库位空间标定、批量画框与三维精调功能"));
    setStyleRole(overheadBtn, "secondary");
    regionTfNote->setText(configText("主页面只查看；ID、坐标、增删和批量操作统一进入编辑窗口。"));
    setStyleRole(regionTfNote, "faint");
    stkSaveStateLabel->setText(configText("已下发"));
    stkSaveDeployBtn->setText(configText("保存并下发"));
    setStyleRole(stkSaveDeployBtn, "primary");

    stkEditBox->setTitle(configText("库位编辑"));
    stkIdLbl->setText(configText("库位 ID"));
    setStyleRole(stkIdLbl, "muted");
    stkIdEdit->setPlaceholderText(configText("字母/数字/下划线/短横线"));
    stkRuleLbl->setText(configText("规则"));
    setStyleRole(stkRuleLbl, "muted");
    // Same order as the rule numbers in the slot list: 0 semantic only, 1 depth only, 2 both. Only
    // the item texts are replaced, so the chosen index survives a language change.
    stkRuleCombo->setItemText(0, configText("仅语义 (2D)"));
    stkRuleCombo->setItemText(1, configText("仅深度 (3D)"));
    stkRuleCombo->setItemText(2, configText("深度+语义 (3D)"));
    stkSemLbl->setText(configText("语义类别"));
    setStyleRole(stkSemLbl, "muted");
    stkSemEdit->setPlaceholderText(configText("逗号分隔整数,如 1,3"));
    stkFlipCheck->setText(configText("翻转占用判定"));
    stkPosvCheck->setText(configText("位置校验"));
    stkAddBtn->setText(configText("添加"));
    setStyleRole(stkAddBtn, "secondary");
    stkUpdateBtn->setText(configText("更新"));
    setStyleRole(stkUpdateBtn, "primary");
    stkRemoveBtn->setText(configText("删除"));
    setStyleRole(stkRemoveBtn, "secondary");
}

// Follows the order of the configuration page: hidden widgets, scrolled content, action bar,
// texts, connections. It installs the page's layout and is therefore also meant to run once per
// page.
void Ui_TallyformGlobalPage::setupUi(QWidget *page) {
    if (page->objectName().isEmpty()) page->setObjectName(QStringLiteral("stockGlobalPage"));

    // Hidden fields first: state the page keeps but does not show.
    stockHiddenFields = make<QWidget>(page, "stockHiddenFields");
    // Hides the whole group in one go while its fields keep their values. The container has no
    // layout, so the loose fields have no managed position; only the class reference box arranges
    // its own children.
    stockHiddenFields->setVisible(false);
    QWidget *hidden = stockHiddenFields;
    stk2dThreshLbl = make<QLabel>(hidden, "stk2dThreshLbl");
    stk2dThresh = doubleSpin(hidden, "stk2dThresh", 0, 1, 0.05, 0.2);
    stkAiRemoval = make<Rq6ToggleSwitch>(hidden, "stkAiRemoval");
    stkClassReferenceBox = make<QGroupBox>(hidden, "stkClassReferenceBox");
    stkClassReferenceLayout = new QVBoxLayout(stkClassReferenceBox);
    stkClassReferenceLayout->setObjectName(QStringLiteral("stkClassReferenceLayout"));
    stkModelConfigStatus = make<QLabel>(stkClassReferenceBox, "stkModelConfigStatus");
    stkModelConfigStatus->setWordWrap(true);
    stkClassReferenceLayout->addWidget(stkModelConfigStatus);
    stkClassReferenceTable = make<QTableWidget>(stkClassReferenceBox, "stkClassReferenceTable");
    stkClassReferenceTable->setMaximumHeight(220);
    stkClassReferenceLayout->addWidget(stkClassReferenceTable);
    stockTriggerOnly = make<QCheckBox>(hidden, "stockTriggerOnly");

    stockGlobalPageLayout = new QVBoxLayout(page);
    stockGlobalPageLayout->setObjectName(QStringLiteral("stockGlobalPageLayout"));
    stockGlobalPageLayout->setContentsMargins(8, 8, 8, 8);
    stockGlobalPageScroll = make<QScrollArea>(page, "stockGlobalPageScroll");
    stockGlobalPageScroll->setWidgetResizable(true);
    stockGlobalPageScroll->setFrameShape(QFrame::NoFrame);
    stockGlobalPageContent = make<QWidget>(nullptr, "stockGlobalPageContent");
    stockGlobalPageContentLayout = new QVBoxLayout(stockGlobalPageContent);
    stockGlobalPageContentLayout->setObjectName(QStringLiteral("stockGlobalPageContentLayout"));
    stockGlobalPageContentLayout->setSpacing(12);
    stockGlobalPageContentLayout->setContentsMargins(0, 0, 0, 0);
    QWidget *content = stockGlobalPageContent;
    stockGlobalScope = make<QLabel>(content, "stockGlobalScope");
    stockGlobalPageContentLayout->addWidget(stockGlobalScope);
    stkScalarBox = make<QWidget>(content, "stkScalarBox");
    stkScalarLayout = new QVBoxLayout(stkScalarBox);
    stkScalarLayout->setObjectName(QStringLiteral("stkScalarLayout"));
    stkScalarLayout->setSpacing(12);
    stkScalarLayout->setContentsMargins(0, 0, 0, 0);
    // Each group goes into stkScalarLayout as soon as it is made, so the four calls below fix the
    // order on screen: model, basic, optional, advanced. That layout has to exist before the first
    // call, and the form comes back through the reference.
    auto group = [this](const char *name, const char *formName, QFormLayout *&form) {
        auto *g = make<QGroupBox>(stkScalarBox, name);
        form = new QFormLayout(g);
        form->setObjectName(QString::fromLatin1(formName));
        form->setVerticalSpacing(10);
        stkScalarLayout->addWidget(g);
        return g;
    };
    stockModelBox = group("stockModelBox", "stockModelBoxForm", stockModelBoxForm);
    stkModelPath = make<QLineEdit>(stockModelBox, "stkModelPath");
    // Holds the path as a value only: it is hidden and left out of the form, whose field cell goes
    // to the manage button. Without the hiding, a child outside the layout would be drawn over the
    // box's other contents.
    stkModelPath->setVisible(false);
    stkModelPathLabel = make<QLabel>(stockModelBox, "stkModelPathLabel");
    stkModelManage = make<QPushButton>(stockModelBox, "stkModelManage");
    stockModelBoxForm->setWidget(0, QFormLayout::LabelRole, stkModelPathLabel);
    stockModelBoxForm->setWidget(0, QFormLayout::FieldRole, stkModelManage);

    stockBasicBox = group("stockBasicBox", "stockBasicBoxForm", stockBasicBoxForm);
    QWidget *basic = stockBasicBox;
    stockIntervalLabel = make<QLabel>(basic, "stockIntervalLabel");
    // The upper limit equals the cap in decideFetchedStorage, so a fetched interval of 700000
    // arrives as 600000 and fits. The field itself accepts 0, whereas a fetched 0 is turned into
    // 1000 there.
    stockInterval = spin(basic, "stockInterval", 0, 600000, 0);
    stkDampingLbl = make<QLabel>(basic, "stkDampingLbl");
    stkDamping = spin(basic, "stkDamping", 1, 30, 3);
    stkOccupancyRatioLbl = make<QLabel>(basic, "stkOccupancyRatioLbl");
    stkOccupancyRatio = spin(basic, "stkOccupancyRatio", 0, 100, 0);
    stkFilterGroundLbl = make<QLabel>(basic, "stkFilterGroundLbl");
    stkFilterGround = spin(basic, "stkFilterGround", -100000, 100000, 80);
    stkPtCountLbl = make<QLabel>(basic, "stkPtCountLbl");
    // The range begins at -1 because the tooltip gives that value the meaning "disabled", and it
    // is also the start. A lower limit of 0 would turn -1 into 0.
    stkPtCount = spin(basic, "stkPtCount", -1, 1000000, -1);
    const std::pair<QLabel *, QWidget *> basicRows[] = {{stockIntervalLabel, stockInterval},
                                                        {stkDampingLbl, stkDamping},
                                                        {stkOccupancyRatioLbl, stkOccupancyRatio},
                                                        {stkFilterGroundLbl, stkFilterGround},
                                                        {stkPtCountLbl, stkPtCount}};
    // The 5 must equal the number of pairs above: a sixth pair would not be placed until it is
    // raised, and with a pair removed the loop would read past the array. The index doubles as the
    // form row.
    for (int i = 0; i < 5; ++i) {
        stockBasicBoxForm->setWidget(i, QFormLayout::LabelRole, basicRows[i].first);
        stockBasicBoxForm->setWidget(i, QFormLayout::FieldRole, basicRows[i].second);
    }

    stkVolumeAdminBox = group("stkVolumeAdminBox", "stkVolumeAdminBoxForm", stkVolumeAdminBoxForm);
    QWidget *admin = stkVolumeAdminBox;
    stockQualityLabel = make<QLabel>(admin, "stockQualityLabel");
    stkAlignCheck = make<Rq6ToggleSwitch>(admin, "stkAlignCheck");
    stkAlignCheck->setChecked(true);
    stockQualityNote = make<QLabel>(admin, "stockQualityNote");
    stockQualityNote->setStyleSheet(QStringLiteral("color:#94a3b8;font-size:11px;"));
    stockQualityNote->setWordWrap(true);
    stkAlignAngleLbl = make<QLabel>(admin, "stkAlignAngleLbl");
    stkAlignAngle = spin(admin, "stkAlignAngle", 0, 45, 5);
    stockVolumeLabel = make<QLabel>(admin, "stockVolumeLabel");
    stkVolumeCheck = make<Rq6ToggleSwitch>(admin, "stkVolumeCheck");
    stkVolumeAdminBoxForm->setWidget(0, QFormLayout::LabelRole, stockQualityLabel);
    stkVolumeAdminBoxForm->setWidget(0, QFormLayout::FieldRole, stkAlignCheck);
    // Spans both columns and uses up row 1, so the angle threshold continues at row 2.
    stkVolumeAdminBoxForm->setWidget(1, QFormLayout::SpanningRole, stockQualityNote);
    stkVolumeAdminBoxForm->setWidget(2, QFormLayout::LabelRole, stkAlignAngleLbl);
    stkVolumeAdminBoxForm->setWidget(2, QFormLayout::FieldRole, stkAlignAngle);
    stkVolumeAdminBoxForm->setWidget(3, QFormLayout::LabelRole, stockVolumeLabel);
    stkVolumeAdminBoxForm->setWidget(3, QFormLayout::FieldRole, stkVolumeCheck);

    stockAdvancedBox = group("stockAdvancedBox", "stockAdvancedBoxForm", stockAdvancedBoxForm);
    QWidget *advanced = stockAdvancedBox;
    stkVolumeExpandLabel = make<QLabel>(advanced, "stkVolumeExpandLabel");
    stkVolumeExpand = doubleSpin(advanced, "stkVolumeExpand", 0, 2, 0.05, 0.5);
    stkVolumeMergeLabel = make<QLabel>(advanced, "stkVolumeMergeLabel");
    stkVolumeMerge = make<Rq6ToggleSwitch>(advanced, "stkVolumeMerge");
    stockAdvancedBoxForm->setWidget(0, QFormLayout::LabelRole, stkVolumeExpandLabel);
    stockAdvancedBoxForm->setWidget(0, QFormLayout::FieldRole, stkVolumeExpand);
    stockAdvancedBoxForm->setWidget(1, QFormLayout::LabelRole, stkVolumeMergeLabel);
    stockAdvancedBoxForm->setWidget(1, QFormLayout::FieldRole, stkVolumeMerge);

    stockGlobalPageContentLayout->addWidget(stkScalarBox);
    stockGlobalPageSpacer = rowSpacer(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);
    stockGlobalPageContentLayout->addItem(stockGlobalPageSpacer);
    stockGlobalPageScroll->setWidget(stockGlobalPageContent);
    stockGlobalPageLayout->addWidget(stockGlobalPageScroll);
    // A child of the page and not of the scrolled content: the deploy button stays in view below
    // the scroll area however far the parameters are scrolled.
    stockParamActions = make<QWidget>(page, "stockParamActions");
    stockParamActionsLayout = new QHBoxLayout(stockParamActions);
    stockParamActionsLayout->setObjectName(QStringLiteral("stockParamActionsLayout"));
    stockParamActionsLayout->setContentsMargins(0, 0, 0, 0);
    stockParamDeploy = make<QPushButton>(stockParamActions, "stockParamDeploy");
    stockParamActionsLayout->addWidget(stockParamDeploy);
    stockGlobalPageLayout->addWidget(stockParamActions);

    retranslateUi();
    QMetaObject::connectSlotsByName(page);
}

// Writes texts, titles, tooltips and label roles but leaves numbers and switches alone, so entered
// parameters survive a language change.
void Ui_TallyformGlobalPage::retranslateUi() {
    stockGlobalScope->setText(globalText("当前相机全部库位共用"));
    stockModelBox->setTitle(globalText("语义模型"));
    stkModelPathLabel->setText(globalText("模型路径"));
    stkModelManage->setText(globalText("模型管理"));
    stockBasicBox->setTitle(globalText("基础检测"));
    stockIntervalLabel->setText(globalText("检测频率（ms）"));
    stkDampingLbl->setText(globalText("时域滤波"));
    stkOccupancyRatioLbl->setText(globalText("库位最小占用比(%)"));
    stkOccupancyRatio->setToolTip(globalText("仅用于深度规则：点云沿 Z 压平到库位 XY 平面后，被占用网格占比达到该值(%)才报占用（对应 3d_occupancy_ratio，0=不限制）"));
    stkFilterGroundLbl->setText(globalText("地面高度过滤(mm)"));
    stkFilterGround->setToolTip(globalText("检测前过滤掉 Z 低于该值的点（视为地面），单位毫米（对应 filter_ground）"));
    stkPtCountLbl->setText(globalText("最小点数量"));
    stkPtCount->setToolTip(globalText("-1=禁用"));
    for (QLabel *label : {stkDampingLbl, stkOccupancyRatioLbl, stkFilterGroundLbl, stkPtCountLbl, stkAlignAngleLbl,
                          stk2dThreshLbl})
        setStyleRole(label, "muted");
    stkVolumeAdminBox->setTitle(globalText("可选检测"));
    stockQualityLabel->setText(globalText("摆放质量检测"));
    stkAlignCheck->setText(globalText("对齐校验"));
    stockQualityNote->setText(globalText("开启摆放质量检测会强制开启体积检测；关闭时不影响体积检测。"));
    stkAlignAngleLbl->setText(globalText("角度阈值°"));
    stockVolumeLabel->setText(globalText("体积检测"));
    stkVolumeCheck->setText(globalText("体积检测"));
    stockAdvancedBox->setTitle(globalText("高级设置"));
    stkVolumeExpandLabel->setText(globalText("检测区域外扩比例"));
    stkVolumeMergeLabel->setText(globalText("物体合并"));
    stockParamDeploy->setText(globalText("保存并下发"));
    stk2dThreshLbl->setText(globalText("2D 阈值"));
    stkAiRemoval->setText(globalText("AI 剔除"));
    stkClassReferenceBox->setTitle(globalText("类别对照表"));
    // A starting text: running this method again puts it back over any status shown since, which
    // then has to be set anew.
    stkModelConfigStatus->setText(globalText("获取参数后自动读取模型类别。"));
}
