/*
 * Runs the docking parameter page: it spreads a JSON document over the form and builds a new one
 * from the loaded copy plus the editors. A load sets `loading` so that filling the editors does
 * not count as editing; a user's change of a parameter goes through markEdited(), which updates
 * the state label and emits edited(). Setters for lock, busy, rights and calibration state store
 * their value and call the refresh methods, which derive texts, visibility and enabling from the
 * stored fields. The leg flags live in the P3D editor and the check boxes mirror them. Device work
 * is only requested, by signals.
 */
#include "pages/docking/Rq6BerthwiseParams.h"
#include "app/Repolish.h"

#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"
#include "app/widgets/ElidingTabWidget.h"
#include "live/ResultReaders.h"
#include "outside/CheckedNumbers.h"
#include "pages/docking/BerthwiseDocument.h"
#include "pages/docking/Rq6BerthwiseP3dParams.h"
#include "pages/docking/Rq6BerthwiseParamsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <tuple>

namespace rq6ui {

namespace {

// Raised by a user's change. The build reads it for the orientation and the two upper pallet
// limits, so that a loaded value the editor shows rounded, limited or as a default is not written
// over the original.
constexpr const char *kEdited = "editedSinceLoad";

// The leg flags as the device reads them: true, or a number other than 0 (NaN included).
bool isSet(const json &object, const char *key, bool missing) {
    if (!object.is_object()) return missing;
    const auto found = object.find(key);
    if (found == object.end()) return missing;
    if (found->is_boolean()) return found->get<bool>();
    if (found->is_number()) {
        const double value = found->get<double>();
        return std::isnan(value) || value != 0;
    }
    // A string, null, array or object under the key reads as false even when `missing` is true:
    // that default is for an absent key or for an `object` that is none.
    return false;
}

// Returns a copy, so changes to the result do not reach the document. A member of another type
// counts as absent, which lets callers look up keys in the result without a type check.
json objectMember(const json &document, const char *key) {
    const auto found = document.find(key);
    return found != document.end() && found->is_object() ? *found : json::object();
}

// Accepts integers and floating values alike; a boolean or a numeric string gives the fallback.
double numberOr(const json &object, const char *key, double fallback) {
    const auto found = object.find(key);
    return found != object.end() && found->is_number() ? found->get<double>() : fallback;
}

// Only JSON integers select an item; anything else reads as the default.
int integerOr(const json &object, const char *key, int fallback) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_integer()) return fallback;
    const std::int64_t value = found->get<std::int64_t>();
    // The range check comes before the narrowing: 4294967936, which is 2^32 + 640, would otherwise
    // turn into 640 and select an item.
    return value >= INT32_MIN && value <= INT32_MAX ? int(value) : fallback;
}

// Gives an integer type so that the document holds 300 and not 300.0. Fractions are cut toward
// zero: -980.9 would become -980.
std::int64_t truncated(const QDoubleSpinBox *spin) {
    return static_cast<std::int64_t>(std::trunc(spin->value()));
}

// Used on the way in and on the way out, so that these keys neither stay in the stored document
// nor leave with a built one.
void removeTransientKeys(json &document) {
    document.erase("save");
    if (auto common = document.find("common"); common != document.end() && common->is_object()) common->erase("R");
    if (auto calibration = document.find("extrinsic_calibration");
        calibration != document.end() && calibration->is_object()) {
        calibration->erase("reference_forward_mm");
        calibration->erase("reference_vertical_mm");
        // The branch goes only once nothing is left in it; with other members inside, it stays
        // with those. Erasing it ends the use of the iterator, so this comes last.
        if (calibration->empty()) document.erase(calibration);
    }
}

// Takes the height of the current page, not of the tallest one, so the editor shrinks on the short page.
class DockingTabs : public rq6ui::ElidingTabWidget {
public:
    using rq6ui::ElidingTabWidget::ElidingTabWidget;
    ~DockingTabs() override = default;

    // Width comes from the tab widget, height from the current page plus the tab bar and 4 px for
    // the frame. Since the result changes with the page, refreshTabs() calls updateGeometry()
    // after each switch.
    QSize sizeHint() const override {
        const QSize base = QTabWidget::sizeHint();
        if (!currentWidget()) return base;
        return {base.width(), currentWidget()->sizeHint().height() + tabBar()->sizeHint().height() + 4};
    }
    // Follows the same sum as sizeHint(); with the base minimum the tallest page would still set
    // the lower limit.
    QSize minimumSizeHint() const override {
        const QSize base = QTabWidget::minimumSizeHint();
        if (!currentWidget()) return base;
        return {base.width(), currentWidget()->minimumSizeHint().height() + tabBar()->sizeHint().height() + 4};
    }
    // The page is asked with 4 px less width, and the same 4 px are added to the height. For a
    // width of 304 the page is asked for 300; if it needs 500 and the tab bar 30, the result is
    // 534. The lower bound of 1 keeps a very narrow widget from asking with zero or a negative
    // width.
    int heightForWidth(int width) const override {
        QWidget *page = currentWidget();
        if (!page) return QTabWidget::heightForWidth(width);
        const int pageHeight =
            page->hasHeightForWidth() ? page->heightForWidth(std::max(width - 4, 1)) : page->sizeHint().height();
        return pageHeight + tabBar()->sizeHint().height() + 4;
    }
    // Follows the current page, so the layout asks for a height by width only while the page shown
    // has wrapped content.
    bool hasHeightForWidth() const override { return currentWidget() && currentWidget()->hasHeightForWidth(); }
};

QGroupBox *groupWithMargins(QWidget *parent, const char *name) {
    auto *box = new QGroupBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

// Disabling or hiding the widget that has the keyboard focus makes Qt hand the focus to the next widget of the tab
// chain, and the page's scroll area then scrolls to it, usually to the top of the page: after each calibration step
// the operator would have to look for the panel again. Only then, once the controls have changed, the focus goes to
// `spot`, which stays where it is, and the scroll area back to where it was. A focus the change left alone is not
// touched: a field that lost it even for a moment would take the value half typed into it.
class FocusParking {
public:
    // Takes the snapshot before the controls change, so an instance must be declared at the top of
    // the method, ahead of the first setEnabled() or hide(). The destructor does the rest when the
    // method ends.
    FocusParking(QWidget *editor, QWidget *spot) : spot(spot) {
        // The window's focus child, not the application's: while a question box was up the window is not active,
        // yet Qt still moves the focus child on, and scrolls to it, when that child is disabled.
        QWidget *focused = editor->window()->focusWidget();
        // With the focus outside this editor `was` stays null and the destructor does nothing.
        if (!focused || !editor->isAncestorOf(focused)) return;
        was = focused;
        // Walks up from the editor's parent and stops at the nearest enclosing scroll area;
        // without one only the focus is handled.
        for (QWidget *w = editor->parentWidget(); w && !area; w = w->parentWidget())
            area = qobject_cast<QScrollArea *>(w);
        if (area) scrolled = {area->horizontalScrollBar()->value(), area->verticalScrollBar()->value()};
    }
    ~FocusParking() {
        // A widget deleted in between leaves the pointer null, and an unmoved focus needs no
        // repair; in both cases the scroll position is left alone too.
        if (!was || was->window()->focusWidget() == was) return;
        // The old widget is preferred when it can take the focus, as after a change that disabled
        // it and enabled it again; otherwise `spot` gets it.
        if (was->isEnabled() && was->isVisible())
            was->setFocus(Qt::OtherFocusReason);
        else if (spot && spot->isEnabled())
            spot->setFocus(Qt::OtherFocusReason);
        // Scrolling back follows the focus change, because setting the focus can itself scroll the
        // area.
        if (area) {
            area->horizontalScrollBar()->setValue(scrolled.x());
            area->verticalScrollBar()->setValue(scrolled.y());
        }
    }
    FocusParking(const FocusParking &) = delete;
    FocusParking &operator=(const FocusParking &) = delete;

private:
    // Guarded pointers, because the controls may be deleted between construction and destruction;
    // a plain pointer would dangle then.
    QPointer<QWidget> spot;
    QPointer<QWidget> was;
    QPointer<QScrollArea> area;
    QPoint scrolled;
};

} // namespace

// Rebuilds the grid with one label and field per row. Deleting the taken layout items does not
// delete their widgets, so a widget that is not in `pairs` stays a child of its parent but is no
// longer positioned by this grid.
void relayoutFieldGrid(QGridLayout *grid, const std::vector<std::pair<QWidget *, QWidget *>> &pairs) {
    while (QLayoutItem *item = grid->takeAt(0)) delete item;
    int row = 0;
    for (const auto &[label, field] : pairs) {
        if (auto *text = qobject_cast<QLabel *>(label)) text->setWordWrap(true);
        label->setFixedWidth(112);
        field->setMinimumWidth(70);
        // Ignored lets the field shrink to its minimum of 70 px whatever its hint says; the
        // stretch of column 1 below gives it the remaining width.
        field->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        grid->addWidget(label, row, 0);
        grid->addWidget(field, row, 1);
        ++row;
    }
    grid->setColumnStretch(1, 1);
}

// Rearranges the generated form into two tab pages and adds the controls the form lacks. The
// editors are connected before the defaults are set, which is why the defaults are written with
// `loading` on.
Rq6BerthwiseParams::Rq6BerthwiseParams(QWidget *parent)
    : QWidget(parent), form(std::make_unique<Ui::Rq6BerthwiseParams>()), document(std::make_unique<json>()) {
    Ui::Rq6BerthwiseParams &f = *form;
    f.setupUi(this);

    positionPage = new QWidget(this);
    positionPage->setObjectName(QStringLiteral("berthwisePositionPage"));
    detectPage = new QWidget(this);
    detectPage->setObjectName(QStringLiteral("berthwiseDetectPage"));
    // `layout` is the address of a member pointer, so the loop fills positionLayout and
    // detectLayout as well as configuring them.
    for (auto [page, layout] : {std::pair{positionPage, &positionLayout}, std::pair{detectPage, &detectLayout}}) {
        *layout = new QVBoxLayout(page);
        (*layout)->setSpacing(10);
        (*layout)->setContentsMargins(0, 0, 0, 0);
    }
    tabs = new DockingTabs(this);
    tabs->setObjectName(QStringLiteral("berthwiseSubTabs"));
    tabs->setDocumentMode(true);
    tabs->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    tabs->addTab(positionPage, QString());
    tabs->addTab(detectPage, QString());
    // Connected after addTab(), because adding the first tab already changes the current index and
    // would call refreshTabs() in the middle of construction.
    connect(tabs, &QTabWidget::currentChanged, this, [this] { refreshTabs(); });
    f.rootLayout->insertWidget(1, tabs);

    // Each box leaves the root layout before it joins a page. The list order is the order on the
    // page, until later inserts at index 0 put other widgets on top.
    for (QWidget *box : {static_cast<QWidget *>(f.modelBox), static_cast<QWidget *>(f.berthwiseInstallationBox),
                         static_cast<QWidget *>(f.calibrationBox), static_cast<QWidget *>(f.berthwiseExtrinsicBox),
                         static_cast<QWidget *>(f.compensationBox)}) {
        f.rootLayout->removeWidget(box);
        positionLayout->addWidget(box);
    }
    for (QWidget *box : {static_cast<QWidget *>(f.recognitionBox), static_cast<QWidget *>(f.rangeBox)}) {
        f.rootLayout->removeWidget(box);
        detectLayout->addWidget(box);
    }

    aiLimitsGroup = groupWithMargins(detectPage, "berthwiseAiLimits");
    aiLimitsGroup->setProperty("rq6_i18n_ignore", true);
    auto *limits = new QFormLayout(aiLimitsGroup);
    limits->setContentsMargins(10, 28, 10, 10);
    limits->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // `spin` is the address of the member, filled at the end of the pass. The value is set before
    // the signal is connected, so the default does not count as an edit.
    for (auto [spin, name] : {std::pair{&maxPalletWidth, "maxPalletWidth"}, std::pair{&maxPalletHeight, "maxPalletHeight"}}) {
        auto *box = new QDoubleSpinBox(aiLimitsGroup);
        box->setObjectName(QString::fromLatin1(name));
        // The lower bound is above zero, so the editor itself cannot hold the zero that validate()
        // refuses.
        box->setRange(0.001, 1e9);
        box->setDecimals(3);
        box->setValue(9999);
        box->setButtonSymbols(QAbstractSpinBox::NoButtons);
        box->setKeyboardTracking(false);
        box->setMinimumWidth(70);
        box->setProperty(kEdited, false);
        auto *label = new QLabel(aiLimitsGroup);
        label->setWordWrap(true);
        label->setFixedWidth(112);
        label->setProperty("rq6_i18n_ignore", true);
        limits->addRow(label, box);
        connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this, box] {
            if (loading) return;
            box->setProperty(kEdited, true);
            markEdited();
        });
        *spin = box;
    }
    detectLayout->addWidget(aiLimitsGroup);
    positionLayout->addStretch(1);
    detectLayout->addStretch(1);

    // Without decimals the editors show whole numbers, just as truncated() later writes them.
    for (QDoubleSpinBox *spin : {f.minX, f.maxX, f.minZ, f.maxZ, f.forkInsert}) spin->setDecimals(0);

    pipelineGroup = groupWithMargins(positionPage, "berthwisePipelineBox");
    auto *pipelineForm = new QFormLayout(pipelineGroup);
    pipelineForm->setContentsMargins(10, 28, 10, 10);
    currentModeLabel = new QLabel(pipelineGroup);
    currentModeLabel->setObjectName(QStringLiteral("berthwiseCurrentMode"));
    currentModeLabel->setProperty("role", QStringLiteral("accent"));
    currentModeLabel->setProperty("rq6_i18n_ignore", true);
    currentModeLabel->setWordWrap(true);
    pipelineForm->addRow(currentModeLabel);
    auto *switchRow = new QHBoxLayout();
    for (auto [button, name, mode] : {std::tuple{&switch2dButton, "berthwiseSwitch2D", "ai"},
                                      std::tuple{&switch3dButton, "berthwiseSwitch3D", "p3d"}}) {
        auto *b = new QPushButton(pipelineGroup);
        b->setObjectName(QString::fromLatin1(name));
        b->setProperty("role", QStringLiteral("secondary"));
        b->setProperty("rq6_i18n_ignore", true);
        switchRow->addWidget(b, 1);
        // The click only asks for the other mode. `pipeline` stays as it is until a document
        // naming the new mode is loaded, so the page does not run ahead of the document.
        const QString target = QString::fromLatin1(mode);
        connect(b, &QPushButton::clicked, this, [this, target] { emit pipelineSwitchRequested(target); });
        *button = b;
    }
    pipelineForm->addRow(switchRow);
    positionLayout->insertWidget(0, pipelineGroup);

    p3dEditor = new Rq6BerthwiseP3dParams(this);
    // Both this insert and the one of the mode label below use index 0: the label, inserted
    // second, ends up above the P3D editor.
    detectLayout->insertWidget(0, p3dEditor);
    detectionModeLabel = new QLabel(detectPage);
    detectionModeLabel->setObjectName(QStringLiteral("berthwiseDetectionMode"));
    detectionModeLabel->setProperty("role", QStringLiteral("accent"));
    detectionModeLabel->setProperty("rq6_i18n_ignore", true);
    detectionModeLabel->setWordWrap(true);
    detectLayout->insertWidget(0, detectionModeLabel);
    // An applied template may bring other leg flags, so the check boxes are matched first and
    // edited() goes out with the page consistent.
    p3dEditor->onEdited = [this] {
        syncLegCheckBoxes();
        markEdited();
    };

    auto *manage = new QPushButton(uiText("选择模型…"), f.modelBox);
    manage->setObjectName(QStringLiteral("berthwiseModelManage"));
    relayoutFieldGrid(f.modelGrid, {{f.modelPathLabel, f.modelPath}});
    f.modelGrid->addWidget(manage, 1, 0, 1, 2);

    relayoutFieldGrid(f.recognitionGrid, {{f.minAcceptScoreLabel, f.minAcceptScore},
                                          {f.minPalletWidthLabel, f.minPalletWidth},
                                          {f.minPalletHeightLabel, f.minPalletHeight}});

    while (QLayoutItem *item = f.rangeGrid->takeAt(0)) delete item;
    // The range editors move into the P3D editor's form, where they are shown in both modes. Their
    // own box is left empty and hidden, but the form's pointers to the editors stay valid for
    // loading and building.
    p3dEditor->insertRangeRows(f.minX, f.maxX, f.minZ, f.maxZ);
    detectLayout->removeWidget(f.rangeBox);
    f.rangeBox->hide();

    // The page is switched first, so the operator sees the panel where the step runs. click()
    // takes the same path as the operator's own press; when the near step cannot start, the focus
    // points to the restart button instead.
    p3dEditor->onCalibrateRequested = [this] {
        tabs->setCurrentWidget(positionPage);
        if (form->calibrateButton->isEnabled()) form->calibrateButton->click();
        else form->calibrationRestartButton->setFocus();
    };

    auto *legRow = new QWidget(f.recognitionBox);
    legRow->setObjectName(QStringLiteral("bwLegRow"));
    auto *legColumn = new QVBoxLayout(legRow);
    legColumn->setSpacing(4);
    legColumn->setContentsMargins(0, 0, 0, 0);
    auto *legCaption = new QLabel(legRow);
    legCaption->setObjectName(QStringLiteral("bwLegLabel"));
    legCaption->setWordWrap(true);
    legColumn->addWidget(legCaption);
    auto *legBoxes = new QHBoxLayout();
    legBoxes->setSpacing(16);
    // The property holds the key used in `common`. The P3D object calls the third flag "quad", and
    // onLegCountToggled() does that translation.
    for (auto [name, key] : {std::pair{"bwLeg2", "two_leg"}, std::pair{"bwLeg3", "three_leg"},
                             std::pair{"bwLeg4", "four_leg"}}) {
        auto *box = new QCheckBox(legRow);
        box->setObjectName(QString::fromLatin1(name));
        box->setProperty("bwLegKey", QString::fromLatin1(key));
        connect(box, &QCheckBox::toggled, this, [this, box] { onLegCountToggled(box); });
        legBoxes->addWidget(box);
    }
    legBoxes->addStretch(1);
    legColumn->addLayout(legBoxes);
    // rowCount() is read after relayoutFieldGrid() has filled the grid, so the leg row lands below
    // the existing rows and spans both columns.
    f.recognitionGrid->addWidget(legRow, f.recognitionGrid->rowCount(), 0, 1, 2);

    relayoutFieldGrid(f.compensationGrid, {{f.forkInsertLabel, f.forkInsert}, {f.forkAngleLabel, f.forkAngle}});
    // Row 2 is the first one free: the two pairs above occupy rows 0 and 1.
    f.compensationGrid->addWidget(f.compensationHint, 2, 0, 1, 2);

    connect(manage, &QPushButton::clicked, this, &Rq6BerthwiseParams::modelManageRequested);

    for (QLabel *label : {f.calibrationNearTitle, f.calibrationNearStatus, f.calibrationFarTitle, f.calibrationFarStatus}) {
        label->setWordWrap(true);
        label->setMinimumWidth(0);
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    f.calibrationNearLayout->setColumnStretch(1, 1);
    f.calibrationFarLayout->setColumnStretch(1, 1);
    f.rotationCenterDistanceLabel->setWordWrap(true);
    f.rotationCenterDistanceLabel->setMaximumWidth(150);
    f.rotationCenterDistance->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // A change resets the near/far calibration and warns: told once the typed number is whole, not per keystroke.
    f.rotationCenterDistance->setKeyboardTracking(false);
    for (QLabel *label : {f.berthwiseExtRxLabel, f.berthwiseExtRyLabel, f.berthwiseExtRzLabel, f.berthwiseExtTxLabel,
                          f.berthwiseExtTyLabel, f.berthwiseExtTzLabel}) {
        // At least 32 px and as wide as its longest line: "Pitch" or "(mm)" do not fit 32 px in every font.
        label->setMinimumWidth(32);
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        label->setWordWrap(true);
    }
    for (int column : {1, 3, 5}) f.berthwiseExtrinsicLayout->setColumnStretch(column, 1);
    f.berthwiseExtResetButton->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Runs from the end because removing an item shifts the indices after it. removeItem() hands
    // the ownership back, so the spacer is deleted by hand.
    for (int i = f.berthwiseExtrinsicActions->count() - 1; i >= 0; --i) {
        if (QSpacerItem *spacer = f.berthwiseExtrinsicActions->itemAt(i)->spacerItem()) {
            f.berthwiseExtrinsicActions->removeItem(spacer);
            delete spacer;
        }
    }
    f.berthwiseExtrinsicActions->setStretchFactor(f.berthwiseExtResetButton, 1);
    for (QDoubleSpinBox *spin : {f.berthwiseExtTx, f.berthwiseExtTy, f.berthwiseExtTz, f.berthwiseExtRx,
                                 f.berthwiseExtRy, f.berthwiseExtRz}) {
        spin->setMinimumWidth(50);
        spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
        // The pose boxes report when the input is finished, so a half typed number does not travel
        // as an edit. commitExtrinsicEditors() takes over text still pending.
        spin->setKeyboardTracking(false);
        spin->setSizePolicy(QSizePolicy::Ignored, spin->sizePolicy().verticalPolicy());
    }

    // The item data, not the text, is what goes into `orientation`: data times 90 gives the
    // degrees shown. retranslateDynamicTexts() rewrites the items at index 0 and 2, so a change of
    // the order must be made there too.
    f.berthwiseOrientation->addItem(uiText("正装") + QStringLiteral(" (0°)"), 0);
    f.berthwiseOrientation->addItem(QStringLiteral("90°"), 1);
    f.berthwiseOrientation->addItem(uiText("倒装") + QStringLiteral(" (180°)"), 2);
    f.berthwiseOrientation->addItem(QStringLiteral("270°"), 3);
    f.contentLongEdge->addItem(QStringLiteral("640"), 640);
    f.contentLongEdge->addItem(QStringLiteral("768"), 768);

    connect(&LanguageManager::instance(), &LanguageManager::languageChanged, this,
            [this] { retranslateDynamicTexts(); });
    connectEditors();

    f.actions->removeWidget(f.deployButton);
    f.actions->removeItem(f.actionsSpacer);
    // Taking the spacer out of the layout leaves it without an owner, so it is deleted here, and
    // the form's pointer is cleared so that it does not dangle.
    delete f.actionsSpacer;
    f.actionsSpacer = nullptr;
    // Puts the deploy button directly before the last item of the root layout; that last item then
    // takes all spare height.
    f.rootLayout->insertWidget(f.rootLayout->count() - 1, f.deployButton);
    f.rootLayout->setStretch(f.rootLayout->count() - 1, 1);

    // Preferred rather than Maximum: a box held to its width-free size hint would cut its wrapped texts whenever
    // the column is narrower than that hint assumes; the pages' final stretches keep the boxes from growing.
    for (QGroupBox *box : findChildren<QGroupBox *>()) box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    refreshCalibrationSteps();

    // The editors are connected by now. With `loading` set their signals neither mark anything
    // edited nor emit edited() or calibrationReferenceChanged() during construction.
    loading = true;
    pipeline = QStringLiteral("ai");
    p3dEditor->loadParamsJson(standardP3dParams());
    syncLegCheckBoxes();
    f.berthwiseOrientation->setCurrentIndex(0);
    f.rotationCenterDistance->setValue(0);
    // setModelPath() ignores an empty path, so clearing goes through storeModelPath().
    storeModelPath(QString());
    for (QLineEdit *edit : {f.minAcceptScore, f.maxFrontNormalAngle, f.minPalletWidth, f.minPalletHeight,
                            f.legHeightMinRatio, f.legHeightMaxRatio, f.frontPlaneDistance, f.minBeamCoverage})
        edit->clear();
    f.contentLongEdge->setCurrentIndex(0);
    // The same four numbers serve as fallbacks in loadParamsJson(); a page without a document and
    // a document without these keys therefore show the same range.
    f.minX->setValue(-980);
    f.maxX->setValue(980);
    f.minZ->setValue(300);
    f.maxZ->setValue(4000);
    f.forkInsert->setValue(0);
    f.forkAngle->setValue(0);
    refreshModeUi();
    loading = false;

    showAdvancedGroups(true);
    resetDeployState();
}

Rq6BerthwiseParams::~Rq6BerthwiseParams() = default;

// The line edits use textEdited, which setText() does not trigger. Combo and spin boxes also
// signal when code sets them, so their handlers depend on `loading`.
void Rq6BerthwiseParams::connectEditors() {
    Ui::Rq6BerthwiseParams &f = *form;
    for (QLineEdit *edit : {f.minAcceptScore, f.maxFrontNormalAngle, f.minPalletWidth, f.minPalletHeight,
                            f.legHeightMinRatio, f.legHeightMaxRatio, f.frontPlaneDistance, f.minBeamCoverage})
        connect(edit, &QLineEdit::textEdited, this, [this] { markEdited(); });
    for (QComboBox *combo : {f.contentLongEdge, f.berthwiseOrientation})
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this, combo] {
            // The mark needs its own guard: markEdited() returns early during a load, but the
            // property would already have been set.
            if (!loading) combo->setProperty(kEdited, true);
            markEdited();
        });
    for (QDoubleSpinBox *spin : {f.minX, f.maxX, f.minZ, f.maxZ, f.forkInsert, f.forkAngle})
        connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this] { markEdited(); });
    // The distance is not written into the document, so a change leaves the deploy state alone and
    // is reported by a signal of its own.
    connect(f.rotationCenterDistance, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this] {
        if (!loading) emit calibrationReferenceChanged();
    });
    for (QDoubleSpinBox *spin : {f.berthwiseExtTx, f.berthwiseExtTy, f.berthwiseExtTz, f.berthwiseExtRx,
                                 f.berthwiseExtRy, f.berthwiseExtRz})
        connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this] {
            // setExtrinsicPose() fills six boxes in a row; without this guard each one would
            // report an edit with a half filled pose.
            if (!extrinsicFilling) emit extrinsicEdited();
        });
    connect(f.calibrationSettingsButton, &QPushButton::clicked, this, [this] { onCalibrationSettingsClicked(); });
    connect(f.fetchButton, &QPushButton::clicked, this, &Rq6BerthwiseParams::fetchRequested);
    connect(f.deployButton, &QPushButton::clicked, this, &Rq6BerthwiseParams::deployRequested);
    // The three buttons share one signal. refreshCalibrationSteps() enables at most one of them at
    // a time, so the calibration state tells which step is meant.
    for (QPushButton *button : {f.calibrateButton, f.calibrationFarButton, f.calibrationApplyButton})
        connect(button, &QPushButton::clicked, this, &Rq6BerthwiseParams::calibrateRequested);
    connect(f.calibrationRestartButton, &QPushButton::clicked, this, &Rq6BerthwiseParams::calibrationRestartRequested);
    connect(f.calibrationCancelButton, &QPushButton::clicked, this, &Rq6BerthwiseParams::calibrationCancelRequested);
    connect(f.calibrationResetCameraExtrinsicsButton, &QPushButton::clicked, this,
            &Rq6BerthwiseParams::cameraExtrinsicResetRequested);
    // The reset fills the boxes quietly and then reports once for all six, also when they already
    // stood at zero.
    connect(f.berthwiseExtResetButton, &QPushButton::clicked, this, [this] {
        setExtrinsicPose({0, 0, 0, 0, 0, 0});
        emit extrinsicEdited();
    });
}

// ---- Document in and out

void Rq6BerthwiseParams::loadParamsJson(const QByteArray &text) {
    // Takes over a new document completely. Text that does not parse to an object counts as no
    // document: the editors then show the defaults, `loaded` is false and the state label says
    // that nothing has been fetched.
    Ui::Rq6BerthwiseParams &f = *form;
    json parsed = parseResultJson(std::string_view(text.constData(), std::size_t(text.size())));
    loaded = parsed.is_object();
    // A load also ends the busy state; the refreshModeUi() call further down enables the controls
    // again.
    busy = false;
    if (loaded) removeTransientKeys(parsed);
    *document = loaded ? std::move(parsed) : json::object();
    const json &doc = *document;
    const json ai = objectMember(doc, "ai");
    const json common = objectMember(doc, "common");

    loading = true;
    // Only the string "p3d" selects the 3D mode; an absent key, another type or another text gives
    // "ai".
    const auto pipelineValue = doc.find("pipeline");
    pipeline = pipelineValue != doc.end() && pipelineValue->is_string() && pipelineValue->get<std::string>() == "p3d"
                   ? QStringLiteral("p3d")
                   : QStringLiteral("ai");
    json p3d = objectMember(doc, "p3d");
    // Older documents keep the leg flags in `common`; the P3D editor owns them now.
    if (common.contains("two_leg") || common.contains("three_leg") || common.contains("four_leg")) {
        // The flags in `common` win over those in the P3D branch. One flag is enough to take this
        // path and the others get defaults: with only two_leg true the result is two_leg 1,
        // three_leg 1, quad 0. buildParamsJson() writes the flags into `common`, so documents
        // built here come back this way.
        p3d["two_leg"] = isSet(common, "two_leg", false) ? 1 : 0;
        p3d["three_leg"] = isSet(common, "three_leg", true) ? 1 : 0;
        p3d["quad"] = isSet(common, "four_leg", false) ? 1 : 0;
    }
    p3dEditor->loadParamsJson(p3d);
    // The boxes take their state from the P3D editor, so the editor must be loaded first.
    syncLegCheckBoxes();

    // 2.0 is the mounting 2 written by a tool that knows only floats; the value goes back only after an edit.
    const auto orientationValue = common.find("orientation");
    // Remembers whether the key existed, because the build adds an orientation to a document
    // without one but leaves a stored value alone until the user edits it.
    orientationStored = orientationValue != common.end();
    const int orientation = f.berthwiseOrientation->findData(
        orientationStored ? rq6outside::wholeIntOf(*orientationValue).value_or(0) : 0);
    f.berthwiseOrientation->setCurrentIndex(orientation >= 0 ? orientation : 0);
    f.berthwiseOrientation->setProperty(kEdited, false);
    const auto model = ai.find("model_path");
    storeModelPath(model != ai.end() && model->is_string() ? QString::fromStdString(model->get<std::string>())
                                                           : QString());
    // A size without an item, for example 700, is shown as the first item, 640. The build does not
    // write this key, so the document keeps its 700.
    const int edge = f.contentLongEdge->findData(integerOr(ai, "content_long_edge", 640));
    f.contentLongEdge->setCurrentIndex(edge >= 0 ? edge : 0);
    maxPalletWidth->setValue(numberOr(ai, "max_pallet_width_mm", 9999));
    maxPalletHeight->setValue(numberOr(ai, "max_pallet_height_mm", 9999));
    maxPalletWidth->setProperty(kEdited, false);
    maxPalletHeight->setProperty(kEdited, false);
    // An absent or non-numeric value leaves the field empty, which differs from a zero. Twelve
    // significant digits show a stored 0.35 as 0.35, without binary rounding noise.
    const std::pair<QLineEdit *, const char *> optionals[] = {
        {f.minAcceptScore, "min_accept_score"},
        {f.minPalletWidth, "min_pallet_width_mm"},
        {f.minPalletHeight, "min_pallet_height_mm"},
        {f.maxFrontNormalAngle, "max_front_normal_angle_deg"},
        {f.legHeightMinRatio, "leg_height_min_ratio"},
        {f.legHeightMaxRatio, "leg_height_max_ratio"},
        {f.frontPlaneDistance, "front_plane_distance_mm"},
        {f.minBeamCoverage, "min_beam_coverage"}};
    for (const auto &[edit, key] : optionals) {
        const auto found = ai.find(key);
        edit->setText(found != ai.end() && found->is_number() ? QString::number(found->get<double>(), 'g', 12)
                                                              : QString());
    }
    f.minX->setValue(numberOr(common, "min_x", -980));
    f.maxX->setValue(numberOr(common, "max_x", 980));
    f.minZ->setValue(numberOr(common, "min_z", 300));
    f.maxZ->setValue(numberOr(common, "max_z", 4000));
    f.forkInsert->setValue(numberOr(common, "fork_insert", 0));
    f.forkAngle->setValue(numberOr(common, "fork_angle", 0));
    // The order matters: everything that fills an editor lies above this line, while the calls
    // below change state and pose, and the pose has its own guard.
    loading = false;
    refreshModeUi();

    std::array<float, 3> t{};
    // Only the translation is read from the document; the three rotation boxes pass their present
    // values back in. With `loaded` already true the call also writes the translation into
    // `common` as plain numbers.
    if (loaded && readBerthwiseTranslation(QByteArray::fromStdString(compactJson(doc)), t))
        setExtrinsicPose({t[0], t[1], t[2], float(f.berthwiseExtRx->value()), float(f.berthwiseExtRy->value()),
                          float(f.berthwiseExtRz->value())});
    // A freshly loaded document equals what the device holds, so it counts as deployed until the
    // first edit.
    if (loaded) setDeployed(true);
    else resetDeployState();
}

// Starts from the loaded document, so keys without an editor travel back as they came. The method
// changes neither the stored document nor the edited marks, so it can be called as often as
// needed.
QByteArray Rq6BerthwiseParams::buildParamsJson() const {
    const Ui::Rq6BerthwiseParams &f = *form;
    json built = document->is_object() ? *document : json::object();
    // Asked before the branch is written below. A 2D document that came without a P3D branch does
    // not gain one, while the 3D mode always writes it.
    const bool hadP3d = built.contains("p3d");
    for (const char *key : {"ai", "common"})
        if (!built[key].is_object()) built[key] = json::object();
    built["pipeline"] = pipeline.toStdString();
    const json p3d = p3dEditor->buildParamsJson();
    if (hadP3d || pipeline == QLatin1String("p3d")) built["p3d"] = p3d;
    json &common = built["common"];
    json &ai = built["ai"];
    // The leg flags leave as booleans in `common`, with "quad" named four_leg there. They are then
    // erased from the P3D branch, so the document holds each flag in one place only.
    common["two_leg"] = isSet(p3d, "two_leg", false);
    common["three_leg"] = isSet(p3d, "three_leg", false);
    common["four_leg"] = isSet(p3d, "quad", false);
    if (auto branch = built.find("p3d"); branch != built.end() && branch->is_object())
        for (const char *key : {"two_leg", "three_leg", "quad"}) branch->erase(key);
    // An empty path removes the key instead of writing an empty string, so the document names no
    // model at all.
    if (!modelFilePath.isEmpty()) ai["model_path"] = modelFilePath.toStdString();
    else ai.erase("model_path");
    // The upper limits change only for a super administrator, in the 2D mode, and only after an
    // edit. In the other cases the loaded values stay untouched in the document.
    if (superAdministrator && pipeline == QLatin1String("ai")) {
        if (maxPalletWidth->property(kEdited).toBool()) ai["max_pallet_width_mm"] = maxPalletWidth->value();
        if (maxPalletHeight->property(kEdited).toBool()) ai["max_pallet_height_mm"] = maxPalletHeight->value();
    }
    common["min_x"] = truncated(f.minX);
    common["max_x"] = truncated(f.maxX);
    // With 2.0 stored and no edit the document keeps 2.0; after an edit the integer from the item
    // data is written.
    if (!orientationStored || f.berthwiseOrientation->property(kEdited).toBool())
        common["orientation"] = f.berthwiseOrientation->currentData().toInt();
    common["min_z"] = truncated(f.minZ);
    common["max_z"] = truncated(f.maxZ);
    common["fork_insert"] = truncated(f.forkInsert);
    common["fork_angle"] = f.forkAngle->value();
    removeTransientKeys(built);
    // Invalid UTF-8 in a string, for instance in a name taken over from the device, is replaced by
    // the substitute character. The default handler would throw an exception.
    return QByteArray::fromStdString(built.dump(2, ' ', false, json::error_handler_t::replace));
}

// Builds the document and parses it again, so the checks see the values that would be sent and not
// only the editors. Returns the first problem found, translated, or an empty string. Nothing is
// corrected here.
QString Rq6BerthwiseParams::validate() const {
    const Ui::Rq6BerthwiseParams &f = *form;
    const QByteArray text = buildParamsJson();
    const json built = parseResultJson(std::string_view(text.constData(), std::size_t(text.size())));
    const json ai = objectMember(built, "ai");
    const json common = objectMember(built, "common");
    // The limits are checked under the same condition under which the build may write them; in
    // other cases the user could not change them here.
    if (superAdministrator && pipeline == QLatin1String("ai")) {
        const struct {
            const char *lowerKey;
            const char *upperKey;
            double lowerDefault;
            const QDoubleSpinBox *spin;
        } limits[] = {{"min_pallet_width_mm", "max_pallet_width_mm", 500, maxPalletWidth},
                      {"min_pallet_height_mm", "max_pallet_height_mm", 100, maxPalletHeight}};
        for (const auto &l : limits) {
            const double lower = numberOr(ai, l.lowerKey, l.lowerDefault);
            const double upper = numberOr(ai, l.upperKey, 9999);
            // An absent lower limit counts as 500 for the width and 100 for the height, an absent
            // upper one as 9999. With no lower width stored, an upper width of 400 is refused
            // because 400 < 500. Equal limits pass.
            if (!l.spin->hasAcceptableInput() || !std::isfinite(upper) || upper <= 0 || upper < lower)
                return uiText("托盘尺寸上限须为正数，且不得小于对应下限");
        }
    }
    // Accepts booleans only, which is the form in which the build writes the three flags.
    const auto on = [&common](const char *key) {
        const auto found = common.find(key);
        return found != common.end() && found->is_boolean() && found->get<bool>();
    };
    if (!on("two_leg") && !on("three_leg") && !on("four_leg")) return uiText("至少启用 2 腿、3 腿、4 腿中的一种");
    for (const QDoubleSpinBox *spin : {f.minX, f.maxX, f.minZ, f.maxZ, f.forkInsert, f.forkAngle})
        if (!spin->hasAcceptableInput()) return uiText("请输入有效数值");
    // In the 2D mode the P3D values are not checked, so a stored value out of range there does not
    // block the work with the 2D algorithm.
    if (pipeline == QLatin1String("p3d")) {
        const QString problem = p3dEditor->validate();
        if (!problem.isEmpty()) return problem;
    }
    // Compared after truncation, as the numbers are written: equal limits would leave an empty
    // range and are refused.
    if (truncated(f.minX) >= truncated(f.maxX)) return uiText("横向工作范围需满足最小 X < 最大 X");
    const std::int64_t nearest = truncated(f.minZ), farthest = truncated(f.maxZ);
    // Both ends are inclusive but must differ: 300 to 4000 passes, 299 to 4000 and 4000 to 4000 do
    // not.
    if (nearest < 300 || nearest >= farthest || farthest > 4000)
        return uiText("检测距离需满足 300 ≤ 最近距离 < 最远距离 ≤ 4000 mm");
    return {};
}

// The order is tx, ty, tz, rx, ry, rz; fewer than six values change nothing. Besides filling the
// boxes, it stores the translation in the loaded document, which is how it gets into the next
// build. The boxes alone do not do that: an edit in them only emits extrinsicEdited().
void Rq6BerthwiseParams::setExtrinsicPose(const std::vector<float> &pose) {
    if (pose.size() < 6) return;
    Ui::Rq6BerthwiseParams &f = *form;
    extrinsicFilling = true;
    QDoubleSpinBox *boxes[] = {f.berthwiseExtTx, f.berthwiseExtTy, f.berthwiseExtTz,
                               f.berthwiseExtRx, f.berthwiseExtRy, f.berthwiseExtRz};
    for (std::size_t i = 0; i < 6; ++i) boxes[i]->setValue(double(pose[i]));
    extrinsicFilling = false;
    if (!loaded) return;
    json &common = (*document)["common"];
    if (!common.is_object()) common = json::object();
    // Written from `pose` and not from the boxes, so the document keeps the digits that the boxes
    // round away.
    common["t"] = json::array({double(pose[0]), double(pose[1]), double(pose[2])});
}

// Returns the values as the boxes show them, rounded to their decimals, in the order
// setExtrinsicPose() expects.
std::vector<float> Rq6BerthwiseParams::extrinsicPose() const {
    const Ui::Rq6BerthwiseParams &f = *form;
    return {float(f.berthwiseExtTx->value()), float(f.berthwiseExtTy->value()), float(f.berthwiseExtTz->value()),
            float(f.berthwiseExtRx->value()), float(f.berthwiseExtRy->value()), float(f.berthwiseExtRz->value())};
}

// Compares at the precision of each box, since a box cannot show more. With two decimals the step
// is 0.01: a pose value of 1.234 rounds to 1.23 and matches a box at 1.23, while a box at 1.24 is
// 0.01 away, more than half a step, and fails. A NaN or infinite value never matches.
bool Rq6BerthwiseParams::showsExtrinsicPose(const std::vector<float> &pose) const {
    if (pose.size() < 6) return false;
    const Ui::Rq6BerthwiseParams &f = *form;
    const QDoubleSpinBox *boxes[] = {f.berthwiseExtTx, f.berthwiseExtTy, f.berthwiseExtTz,
                                     f.berthwiseExtRx, f.berthwiseExtRy, f.berthwiseExtRz};
    for (std::size_t i = 0; i < 6; ++i) {
        const double step = std::pow(10.0, -boxes[i]->decimals());
        const double value = double(pose[i]);
        if (!std::isfinite(value) || std::fabs(std::round(value / step) * step - boxes[i]->value()) > step / 2)
            return false;
    }
    return true;
}

// Turns text still being typed into the box's value. Without keyboard tracking value() would
// return the previous number until the box loses the focus; if the value changes,
// extrinsicEdited() is emitted.
void Rq6BerthwiseParams::commitExtrinsicEditors() {
    Ui::Rq6BerthwiseParams &f = *form;
    for (QDoubleSpinBox *spin : {f.berthwiseExtTx, f.berthwiseExtTy, f.berthwiseExtTz, f.berthwiseExtRx,
                                 f.berthwiseExtRy, f.berthwiseExtRz})
        spin->interpretText();
}

// Copies the leg flags from the P3D editor to the boxes. The blocker keeps toggled from reaching
// onLegCountToggled(), which would load the P3D editor again and count as an edit.
void Rq6BerthwiseParams::syncLegCheckBoxes() {
    const json p3d = p3dEditor->buildParamsJson();
    for (auto [name, key] : {std::pair{"bwLeg2", "two_leg"}, std::pair{"bwLeg3", "three_leg"}, std::pair{"bwLeg4", "quad"}}) {
        auto *box = findChild<QCheckBox *>(QString::fromLatin1(name));
        if (!box) continue;
        const QSignalBlocker blocker(box);
        box->setChecked(isSet(p3d, key, false));
    }
}

// ---- Edits

void Rq6BerthwiseParams::markEdited() {
    // Editors filled by a load arrive here too and must leave the deploy state and the banner as
    // they are.
    if (loading) return;
    deployed = false;
    // Without a loaded document there is nothing to deploy, so the label keeps saying that
    // parameters have not been fetched.
    if (loaded) showStateLabel("待下发", "accent");
    else resetDeployState();
    setCalibrationBanner(uiText("参数已修改；标定使用当前页面设置，算法运行参数请按需下发。"), QStringLiteral("bannerWarn"));
    // Emitted last, so that a receiver already finds the new state, label and banner.
    emit edited();
}

// The P3D editor owns the flags, so the change goes there as a build, one replaced value and a
// load. The build carries the user's other edits along, and the load runs the template match again
// for the new flags.
void Rq6BerthwiseParams::onLegCountToggled(QObject *box) {
    if (loading) return;
    QString key = box->property("bwLegKey").toString();
    if (key == QLatin1String("four_leg")) key = QStringLiteral("quad");
    json p3d = p3dEditor->buildParamsJson();
    // The P3D object keeps its leg flags as the integers 0 and 1, like every template.
    p3d[key.toStdString()] = qobject_cast<QCheckBox *>(box)->isChecked() ? 1 : 0;
    p3dEditor->loadParamsJson(p3d);
    // Loading the P3D editor does not call its onEdited, so the edit is reported here.
    markEdited();
}

// A blank path and a running calibration are ignored without a message; a chosen model can be
// replaced here but not cleared.
void Rq6BerthwiseParams::setModelPath(const QString &path) {
    if (path.trimmed().isEmpty() || calibrationLocked) return;
    storeModelPath(path);
    markEdited();
}

void Rq6BerthwiseParams::storeModelPath(const QString &path) {
    modelFilePath = path.trimmed();
    QString shown = modelFilePath;
    shown.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (shown.endsWith(QLatin1Char('/'))) shown.chop(1);
    form->modelPath->setText(shown.section(QLatin1Char('/'), -1));
}

// The calibration settings are kept per identity, so after this call calibrationSettings() returns
// those of the new camera.
void Rq6BerthwiseParams::setCameraIdentity(const QString &identity) {
    p3dEditor->setCameraIdentity(identity);
}

// Signals are blocked so that this reset does not emit calibrationReferenceChanged(), unlike a
// change typed by the user.
void Rq6BerthwiseParams::resetRotationCenterDistance() {
    const QSignalBlocker blocker(form->rotationCenterDistance);
    form->rotationCenterDistance->setValue(0);
}

double Rq6BerthwiseParams::rotationCenterDistance() const {
    return form->rotationCenterDistance->value();
}

json Rq6BerthwiseParams::calibrationSettings() const {
    return p3dEditor->calibrationSettings();
}

// Returns the reason why a calibration cannot start, or an empty string. The missing document is
// named first, since validate() would otherwise judge the defaults.
QString Rq6BerthwiseParams::calibrationPrecheck() const {
    if (!loaded) return uiText("尚未获取托盘对接参数，请先获取参数。");
    return validate();
}

// ---- State shown

void Rq6BerthwiseParams::showAdvancedGroups(bool show) {
    // Stored because refreshTabs() decides again about the state label and the two buttons on each
    // page switch.
    advancedShown = show;
    Ui::Rq6BerthwiseParams &f = *form;
    for (QWidget *widget : {static_cast<QWidget *>(f.stateLabel), static_cast<QWidget *>(f.compensationBox),
                            static_cast<QWidget *>(f.fetchButton), static_cast<QWidget *>(f.deployButton)}) {
        widget->setVisible(show);
        widget->setEnabled(!calibrationLocked);
    }
    refreshModeUi();
}

void Rq6BerthwiseParams::setSuperAdministrator(bool on) {
    superAdministrator = on;
    p3dEditor->setSuperAdministrator(on);
    refreshModeUi();
}

// The parking object must come before the refresh: it notes focus and scroll position, and its
// destructor puts them back after the controls have been disabled or enabled.
void Rq6BerthwiseParams::setBusy(bool on) {
    const FocusParking parking(this, form->calibrationBox);
    busy = on;
    refreshModeUi();
}

// Without a loaded document neither answer makes sense, so either argument ends in the state for
// nothing fetched.
void Rq6BerthwiseParams::setDeployed(bool on) {
    if (!loaded) {
        resetDeployState();
        return;
    }
    deployed = on;
    if (on) showStateLabel("已下发", "muted");
    else showStateLabel("待下发", "accent");
}

void Rq6BerthwiseParams::resetDeployState() {
    deployed = false;
    showStateLabel("未获取", "accent");
}

void Rq6BerthwiseParams::showStateLabel(const char *text, const char *role) {
    form->stateLabel->setText(uiText(text));
    setStyleRoleAndPolish(form->stateLabel, role);
}

QString Rq6BerthwiseParams::modeText() const {
    if (!loaded) return uiText("未获取");
    return pipeline == QLatin1String("ai") ? uiText("2D（语义定位）") : uiText("3D（纯 3D 定位）");
}

// Derives the whole mode-dependent page from pipeline, loaded, calibrationLocked,
// restoreAvailable, busy and superAdministrator. It changes no parameter value and can be
// repeated, so each setter simply stores its field and calls it. Texts are set here as well, which
// makes it part of a language change.
void Rq6BerthwiseParams::refreshModeUi() {
    Ui::Rq6BerthwiseParams &f = *form;
    const bool ai = pipeline == QLatin1String("ai");
    for (QWidget *widget : {static_cast<QWidget *>(f.calibrationBox), static_cast<QWidget *>(f.calibrationNearHint),
                            static_cast<QWidget *>(f.calibrationFarHint)})
        widget->setProperty("rq6_i18n_ignore", true);

    f.calibrationSettingsButton->setText(uiText("标定托盘设置"));
    f.calibrationSettingsButton->setVisible(!ai);
    f.calibrationSettingsButton->setEnabled(loaded && !calibrationLocked && !restoreAvailable && !busy);

    pipelineGroup->show();
    pipelineGroup->setEnabled(!calibrationLocked);
    pipelineGroup->setTitle(uiText("定位模式"));
    switch2dButton->setText(uiText("切换 2D"));
    switch3dButton->setText(uiText("切换 3D"));
    // Switching needs a loaded document and neither a calibration, a pending restore nor a running
    // operation. Of the two buttons only the one for the other mode is enabled.
    const bool switchable = loaded && !calibrationLocked && !restoreAvailable && !busy;
    switch2dButton->setEnabled(switchable && !ai);
    switch3dButton->setEnabled(switchable && ai);

    const QString mode = fillPlaceholders(uiText("当前工作模式：%1"), {modeText()});
    currentModeLabel->setText(mode);

    f.calibrationBox->setTitle(ai ? uiText("语义定位近远端标定") : uiText("纯 3D 近远端标定"));
    f.calibrationNearHint->setText(
        ai ? uiText("对正托盘，进叉面完整入镜后标定。")
           : uiText("使用三腿托盘，地面与双侧横梁边缘需清晰可见。采集时自动估计地面，结束后恢复检测设置。"));
    f.calibrationFarHint->setText(uiText("保持同一托盘、门架高度和倾角及车辆朝向不变，直线后退，停稳后标定。"));

    for (QWidget *widget :
         {static_cast<QWidget *>(f.contentLongEdgeLabel), static_cast<QWidget *>(f.contentLongEdge),
          static_cast<QWidget *>(f.contentLongEdgeHint), static_cast<QWidget *>(f.maxFrontNormalAngle),
          static_cast<QWidget *>(f.maxFrontNormalAngleLabel), static_cast<QWidget *>(f.legHeightMinRatio),
          static_cast<QWidget *>(f.legHeightMinRatioLabel), static_cast<QWidget *>(f.legHeightMaxRatio),
          static_cast<QWidget *>(f.legHeightMaxRatioLabel), static_cast<QWidget *>(f.frontPlaneDistance),
          static_cast<QWidget *>(f.frontPlaneDistanceLabel), static_cast<QWidget *>(f.minBeamCoverage),
          static_cast<QWidget *>(f.minBeamCoverageLabel)})
        widget->hide();

    f.modelBox->setVisible(ai);
    f.modelBox->setEnabled(!calibrationLocked);
    f.recognitionBox->hide();

    // The upper limits are visible under the same two conditions under which buildParamsJson()
    // writes them.
    aiLimitsGroup->setVisible(ai && superAdministrator);
    aiLimitsGroup->setEnabled(loaded && !calibrationLocked && !busy);
    aiLimitsGroup->setTitle(uiText("2D 语义参数"));
    auto *limits = static_cast<QFormLayout *>(aiLimitsGroup->layout());
    if (auto *label = qobject_cast<QLabel *>(limits->labelForField(maxPalletWidth)))
        label->setText(uiText("托盘宽度上限 (mm)"));
    if (auto *label = qobject_cast<QLabel *>(limits->labelForField(maxPalletHeight)))
        label->setText(uiText("托盘高度上限 (mm)"));

    // The P3D editor stays visible in the 2D mode because it also hosts the lateral and distance
    // range rows; setP3dActive() hides only the parts that belong to the 3D mode.
    p3dEditor->show();
    p3dEditor->setP3dActive(!ai, loaded && !calibrationLocked);
    // Disabling the whole editor also locks the range editors, which have lived inside it since
    // construction.
    p3dEditor->setEnabled(!calibrationLocked);

    detectionModeLabel->setText(mode);

    // The button and the leg widgets have no member pointers, so they are found by object name;
    // the names set in the constructor must stay the same.
    if (auto *manage = findChild<QPushButton *>(QStringLiteral("berthwiseModelManage")))
        manage->setText(uiText("选择模型…"));
    if (auto *caption = findChild<QLabel *>(QStringLiteral("bwLegLabel"))) caption->setText(uiText("腿数匹配"));
    for (int legs : {2, 3, 4})
        if (auto *box = findChild<QCheckBox *>(QStringLiteral("bwLeg%1").arg(legs)))
            box->setText(fillPlaceholders(uiText("%1 腿"), {QString::number(legs)}));

    refreshTabs();
}

// Runs on each page switch and at the end of refreshModeUi(). State label, fetch and deploy button
// lie outside the pages and are shown only while the advanced groups are on.
void Rq6BerthwiseParams::refreshTabs() {
    if (!tabs) return;
    tabs->setTabText(tabs->indexOf(positionPage), uiText("定位配置"));
    tabs->setTabText(tabs->indexOf(detectPage), uiText("检测配置"));
    tabs->tabBar()->setVisible(true);
    QWidget *current = tabs->currentWidget();
    const bool onPage = current == positionPage || current == detectPage;
    Ui::Rq6BerthwiseParams &f = *form;
    for (QWidget *widget : {static_cast<QWidget *>(f.stateLabel), static_cast<QWidget *>(f.fetchButton),
                            static_cast<QWidget *>(f.deployButton)})
        widget->setVisible(onPage && advancedShown);
    // The size hints of the tabs depend on the current page; without this call the surrounding
    // layout would keep the height of the previous page.
    tabs->updateGeometry();
}

// Handles texts composed at run time. The items for 90° and 270° contain no words, so only index 0
// and 2 are set again, which leaves the current selection alone.
void Rq6BerthwiseParams::retranslateDynamicTexts() {
    Ui::Rq6BerthwiseParams &f = *form;
    f.berthwiseOrientation->setItemText(0, uiText("正装") + QStringLiteral(" (0°)"));
    f.berthwiseOrientation->setItemText(2, uiText("倒装") + QStringLiteral(" (180°)"));
    refreshCalibrationSteps();
    if (!invalidCaptureReason.isEmpty()) showInvalidCapture(invalidCaptureReason);
    refreshModeUi();
}

// ---- Calibration panel

void Rq6BerthwiseParams::setCalibrationLocked(bool locked) {
    // Declared before the first setEnabled(), since disabling a field that has the focus moves it
    // at once.
    const FocusParking parking(this, form->calibrationBox);
    calibrationLocked = locked;
    Ui::Rq6BerthwiseParams &f = *form;
    for (QWidget *widget :
         {static_cast<QWidget *>(f.modelBox), static_cast<QWidget *>(f.recognitionBox),
          static_cast<QWidget *>(f.rangeBox), static_cast<QWidget *>(f.compensationBox),
          static_cast<QWidget *>(f.berthwiseExtrinsicBox), static_cast<QWidget *>(f.berthwiseOrientation),
          static_cast<QWidget *>(f.rotationCenterDistance), static_cast<QWidget *>(f.fetchButton),
          static_cast<QWidget *>(f.deployButton)})
        widget->setEnabled(!locked);
    // Both refreshes read calibrationLocked, so the field is set before them. They cover what the
    // list above does not: the step buttons, the mode switch and the P3D editor.
    refreshCalibrationSteps();
    refreshModeUi();
}

// Takes the four values together, so that the panel is refreshed once and never shows a new state
// with an old restore or action flag.
void Rq6BerthwiseParams::setCalibrationState(int state, bool restore, bool actions, bool temporarySettings) {
    const FocusParking parking(this, form->calibrationBox);
    calibrationState = state;
    restoreAvailable = restore;
    actionsEnabled = actions;
    temporarySettingsActive = temporarySettings;
    refreshCalibrationSteps();
    refreshModeUi();
}

// A new banner replaces whatever the old one brought along: the kept capture reason is dropped, so
// that a language change does not bring the old message back, and the reset button is hidden.
void Rq6BerthwiseParams::setCalibrationBanner(const QString &text, const QString &role) {
    invalidCaptureReason.clear();
    bannerWaitsForParameters = false;
    form->calibrationResetCameraExtrinsicsButton->hide();
    form->calibrationStatus->setText(text);
    form->calibrationStatus->setProperty("role", role);
    // A style sheet rule that matches a dynamic property is not evaluated again just because the
    // property changed; the repolish makes the new role visible.
    rq6ui::repolish(form->calibrationStatus);
}

void Rq6BerthwiseParams::showCameraExtrinsicRefusal(const QString &text, bool resetOffered) {
    setCalibrationBanner(text, QStringLiteral("bannerErr"));
    // Stands after the banner call, which hides the button in every case.
    form->calibrationResetCameraExtrinsicsButton->setVisible(resetOffered);
}

void Rq6BerthwiseParams::showInvalidCapture(const QString &reason) {
    setCalibrationBanner(fillPlaceholders(uiText("本次采集无效，请停稳后重采：%1"), {localizeCalibrationError(reason)}),
                         QStringLiteral("bannerErr"));
    invalidCaptureReason = reason;
}

// Derives both steps and the three action buttons from the state number and the lock, restore,
// action and temporary-settings flags. In state 3 the near step shows that it is capturing and the
// far step waits for it. In state 5 under the lock the near step has its tick and the far button
// is the one to press. State 8 marks both done and offers the apply button.
void Rq6BerthwiseParams::refreshCalibrationSteps() {
    Ui::Rq6BerthwiseParams &f = *form;
    const int s = calibrationState;
    const bool locked = calibrationLocked;
    // The restore counts only while nothing is locked. It then takes precedence: near and restart
    // are disabled, and the apply button becomes the restore button.
    const bool restoreNow = restoreAvailable && !locked;
    const auto in = [s](std::initializer_list<int> states) {
        for (int state : states)
            if (s == state) return true;
        return false;
    };
    // The lists overlap on purpose: states 6 and 7 mean that the near step is done while the far
    // one is capturing.
    const bool nearDone = in({5, 6, 7, 8, 9, 11});
    const bool farDone = in({8, 9, 11});
    const bool nearCapturing = in({1, 3, 4});
    const bool farCapturing = in({6, 7});
    // State 2 allows the near step even under the lock, states 0 and 12 only without it. The far
    // step is the reverse: it needs the lock and state 5.
    const bool nearClickable = !restoreNow && (s == 2 || (!locked && in({0, 12})));
    const bool farClickable = locked && s == 5;

    // Done wins over current, so a finished step keeps its tick whatever else is true.
    const auto stepState = [](bool done, bool current) {
        return QString::fromLatin1(done ? "done" : current ? "current" : "pending");
    };
    const QString nearState = stepState(nearDone, nearClickable || nearCapturing);
    const QString farState = stepState(farDone, farClickable || farCapturing);
    for (auto [label, state] : {std::pair{f.calibrationNearNumber, nearState}, std::pair{f.calibrationNearTitle, nearState},
                                std::pair{f.calibrationFarNumber, farState}, std::pair{f.calibrationFarTitle, farState}}) {
        label->setProperty("stepState", state);
        rq6ui::repolish(label);
        // Paints at once instead of waiting for the event loop, so the step marks change even if
        // the caller goes on working.
        label->repaint();
    }
    f.calibrationNearNumber->setText(nearDone ? QStringLiteral("✓") : QStringLiteral("1"));
    f.calibrationFarNumber->setText(farDone ? QStringLiteral("✓") : QStringLiteral("2"));
    f.calibrationNearStatus->setText(nearDone ? uiText("已采集") : nearCapturing ? uiText("采集中…") : uiText("待标定"));
    // The order of the tests gives the text: done, then capturing, then ready once the near step
    // is done, and otherwise waiting for it.
    f.calibrationFarStatus->setText(farDone         ? uiText("已采集")
                                    : farCapturing ? uiText("采集中…")
                                    : nearDone     ? uiText("待标定")
                                                   : uiText("等待近端完成"));
    f.calibrateButton->setText(nearDone ? uiText("近端已完成") : nearCapturing ? uiText("采集中…") : uiText("标定近端"));
    f.calibrationFarButton->setText(farDone ? uiText("远端已完成") : farCapturing ? uiText("采集中…") : uiText("标定远端"));
    f.calibrateButton->setEnabled(nearClickable);
    f.calibrationFarButton->setEnabled(farClickable);
    f.calibrationRestartButton->setText(uiText("重新标定"));
    // State 11 offers a restart without further conditions; other states need enabled actions and
    // a finished near step. A pending restore blocks both.
    f.calibrationRestartButton->setEnabled(!restoreNow && (s == 11 || (actionsEnabled && nearDone)));

    bool applyVisible = false, applyEnabled = false;
    const char *applyText = "应用标定结果";
    // The first matching case wins, so a pending restore hides the apply step even in state 8. In
    // state 9 the button stays visible but disabled and serves as a progress text.
    if (restoreNow) {
        applyVisible = applyEnabled = true;
        applyText = "恢复原标定外参";
    } else if (s == 8) {
        applyVisible = applyEnabled = true;
    } else if (s == 9) {
        applyVisible = true;
        applyText = "正在应用…";
    }
    f.calibrationApplyButton->setVisible(applyVisible);
    f.calibrationApplyButton->setEnabled(applyEnabled);
    f.calibrationApplyButton->setText(uiText(applyText));
    // Temporary calibration pallet settings stay on the camera until something restores them: the panel offers that
    // restore itself, so that the window can always be brought back to a state it may close in.
    const bool restoreTemporary = temporarySettingsActive && !locked;
    f.calibrationCancelButton->setText(uiText(restoreTemporary ? "恢复原配置" : "取消并恢复"));
    // The restore of temporary settings does not depend on actionsEnabled; the cancel of a run
    // does.
    f.calibrationCancelButton->setEnabled(restoreTemporary || actionsEnabled);
    f.calibrationCancelButton->setVisible(locked || restoreTemporary);
    // The reset answers a refusal of a start; a run under way has moved past it.
    if (locked) f.calibrationResetCameraExtrinsicsButton->hide();
}

void Rq6BerthwiseParams::onCalibrationSettingsClicked() {
    // Repeats the conditions under which the button is shown and enabled, so the dialog stays
    // closed if the handler is reached in another state.
    if (pipeline != QLatin1String("p3d") || !loaded || calibrationLocked || restoreAvailable || busy) return;
    // Deployment is requested only when the dialog reports a save; closing it without one changes
    // nothing on the device.
    if (p3dEditor->openCalibrationSettingsDialog()) emit calibrationSettingsDeployRequested();
}

} // namespace rq6ui
