/*
 * Holds pointers to the widgets, layouts and spacers of two settings pages, so page code can reach
 * them as members instead of searching by object name. The members start out null, so setupUi has
 * to run before one is dereferenced; retranslateUi then works on what is already there. Pointers
 * need no complete types, which is why forward declarations are enough and no Qt header is pulled
 * in. Code that calls into a widget must include that widget's own header.
 */
#pragma once

// The two forms of the storage-slot pages: the configuration page (slot tables, and hidden state holders: the slot
// list, the detection-mode selector, the summary fields and the slot editor box) and the global parameter page.
// One member per widget, layout and spacer, each named after its object name; the page owns the widgets.

class DragPadWidget;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QFrame;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QSpacerItem;
class QSpinBox;
class QTableWidget;
class QVBoxLayout;
class QWidget;
namespace rq6ui {
class Rq6ToggleSwitch;
}

// Copying an object copies just the pointers, so both copies refer to the same widgets. Nothing
// here resets a pointer when its widget is deleted: once the page is gone, the members still hold
// the old addresses and must not be used.
class Ui_TallyformConfigPage {
public:
    // Visible part.
    QVBoxLayout *tabStorageLayout = nullptr;
    QScrollArea *tabStorageScroll = nullptr;
    QWidget *tabStorageContent = nullptr;
    QVBoxLayout *tabStorageContentLayout = nullptr;
    QLabel *stockRegionTitle = nullptr;
    QHBoxLayout *stockEditorButtons = nullptr;
    QPushButton *stockOpen3d = nullptr;
    QPushButton *stockOpen2d = nullptr;
    QFrame *stockConfig3DCard = nullptr;
    QVBoxLayout *stockConfig3DLayout = nullptr;
    QHBoxLayout *stockConfig3DHeader = nullptr;
    QLabel *stockConfig3DTitle = nullptr;
    QLabel *stockConfig3DCount = nullptr;
    // The table owns the items set into it, so clearing it or removing rows deletes them, and item
    // pointers kept elsewhere then dangle. The same goes for the 2D table below.
    QTableWidget *stockConfig3DTable = nullptr;
    QFrame *stockConfig2DCard = nullptr;
    QVBoxLayout *stockConfig2DLayout = nullptr;
    QHBoxLayout *stockConfig2DHeader = nullptr;
    QLabel *stockConfig2DTitle = nullptr;
    QLabel *stockConfig2DCount = nullptr;
    QTableWidget *stockConfig2DTable = nullptr;
    QPushButton *stockConfigDeploy = nullptr;
    QLabel *stockConfigState = nullptr;
    // A spacer is a layout item, not a QObject: it has no object name or parent, and the layout it
    // is added to deletes it.
    QSpacerItem *tabStorageBottomSpacer = nullptr;

    // Side panel (hidden).
    QWidget *regionTallyform = nullptr;
    QVBoxLayout *regionTfLayout = nullptr;
    QGroupBox *regionTfBox = nullptr;
    QVBoxLayout *regionTfBoxLayout = nullptr;
    // A hidden widget still keeps its value, takes new ones from code and emits its change
    // signals, so this panel can hold state without being seen. Don't use isVisible() to decide
    // whether a value here counts.
    rq6ui::Rq6ToggleSwitch *stkDrawRoiCheck = nullptr;
    QLabel *stkTargetSelectLabel = nullptr;
    QListWidget *stkTargetList = nullptr;
    QGroupBox *stkObjectBox = nullptr;
    QVBoxLayout *stkObjectLayout = nullptr;
    QLineEdit *stkTargetSearch = nullptr;
    QListWidget *stkTargetChoices = nullptr;
    QLabel *stkTargetHint = nullptr;
    QPushButton *stkTargetsDeploy = nullptr;
    QLabel *stkXySummaryLabel = nullptr;
    QGridLayout *stkSummaryXyGrid = nullptr;
    QLabel *stkSummaryXMinLabel = nullptr;
    // The summary bounds are line edits, so they carry text: a number has to be formatted going in
    // and parsed coming out, and the reader has to cope with empty or malformed text.
    QLineEdit *stkSummaryXMin = nullptr;
    QLabel *stkSummaryXMaxLabel = nullptr;
    QLineEdit *stkSummaryXMax = nullptr;
    QLabel *stkSummaryYMinLabel = nullptr;
    QLineEdit *stkSummaryYMin = nullptr;
    QLabel *stkSummaryYMaxLabel = nullptr;
    QLineEdit *stkSummaryYMax = nullptr;
    QLabel *stkZSummaryLabel = nullptr;
    QHBoxLayout *stkSummaryZRow = nullptr;
    QLabel *stkSummaryZMinLabel = nullptr;
    QLineEdit *stkSummaryZMin = nullptr;
    QLabel *stkSummaryZMaxLabel = nullptr;
    QLineEdit *stkSummaryZMax = nullptr;
    QLabel *stkProjectionLabel = nullptr;
    QLineEdit *stkProjection = nullptr;
    QLabel *stkProjectionHint = nullptr;
    QHBoxLayout *stkDrawRow = nullptr;
    QComboBox *stkCreateRule = nullptr;
    QPushButton *stkDraw2dBtn = nullptr;
    QPushButton *stkDepthBoxBtn = nullptr;
    QPushButton *overheadBtn = nullptr;
    QLabel *regionTfNote = nullptr;
    QHBoxLayout *stkSaveStateRow = nullptr;
    QLabel *stkSaveStateLabel = nullptr;
    QSpacerItem *stkSaveStateSpacer = nullptr;
    QPushButton *stkSaveDeployBtn = nullptr;

    // Slot editor box (hidden).
    QGroupBox *stkEditBox = nullptr;
    QVBoxLayout *stkEditLayout = nullptr;
    QHBoxLayout *stkIdRow = nullptr;
    QLabel *stkIdLbl = nullptr;
    QLineEdit *stkIdEdit = nullptr;
    QLabel *stkRuleLbl = nullptr;
    QComboBox *stkRuleCombo = nullptr;
    QHBoxLayout *stkSemRow = nullptr;
    QLabel *stkSemLbl = nullptr;
    QLineEdit *stkSemEdit = nullptr;
    QHBoxLayout *stk3dXRow = nullptr;
    QLabel *stk3dXLbl = nullptr;
    // These bounds are whole numbers. A QSpinBox clamps what it is given to its range, which is 0
    // to 99 until widened, so 1051 would be stored as 99. Min and max are independent boxes, and
    // nothing in their types keeps min at or below max.
    QSpinBox *stk3dMinX = nullptr;
    QLabel *stk3dXLe = nullptr;
    QSpinBox *stk3dMaxX = nullptr;
    QLabel *stk3dYLbl = nullptr;
    QSpinBox *stk3dMinY = nullptr;
    QLabel *stk3dYLe = nullptr;
    QSpinBox *stk3dMaxY = nullptr;
    QHBoxLayout *stk3dZRow = nullptr;
    QLabel *stk3dZLbl = nullptr;
    QSpinBox *stk3dMinZ = nullptr;
    QLabel *stk3dZLe = nullptr;
    QSpinBox *stk3dMaxZ = nullptr;
    QSpacerItem *stk3dZSpacer = nullptr;
    QHBoxLayout *stk2dRow = nullptr;
    QLabel *stk2dLbl = nullptr;
    QSpinBox *stk2dMinX = nullptr;
    QLabel *stk2dXLe = nullptr;
    QSpinBox *stk2dMaxX = nullptr;
    QSpinBox *stk2dMinY = nullptr;
    QLabel *stk2dYLe = nullptr;
    QSpinBox *stk2dMaxY = nullptr;
    QHBoxLayout *stkColorRow = nullptr;
    QLabel *stkColorLbl = nullptr;
    QSpinBox *stkColorR = nullptr;
    QSpinBox *stkColorG = nullptr;
    QSpinBox *stkColorB = nullptr;
    QSpacerItem *stkColorSpacer = nullptr;
    QHBoxLayout *stkFlagRow = nullptr;
    rq6ui::Rq6ToggleSwitch *stkFlipCheck = nullptr;
    rq6ui::Rq6ToggleSwitch *stkPosvCheck = nullptr;
    QSpacerItem *stkFlagSpacer = nullptr;
    QHBoxLayout *stkBtnRow = nullptr;
    QPushButton *stkAddBtn = nullptr;
    QPushButton *stkUpdateBtn = nullptr;
    QPushButton *stkRemoveBtn = nullptr;
    QSpacerItem *stkBtnSpacer = nullptr;
    QHBoxLayout *stkDragRow = nullptr;
    DragPadWidget *stkDragPad = nullptr;
    QVBoxLayout *stkDragStepCol = nullptr;
    QLabel *stkDragHint = nullptr;
    QHBoxLayout *stkDragStepRow = nullptr;
    QLabel *stkStep2dLbl = nullptr;
    // A QDoubleSpinBox rounds its value to its number of decimals, two by default, so a step of
    // 0.125 survives unchanged only if more decimals are set.
    QDoubleSpinBox *stkStep2d = nullptr;
    QLabel *stkStep3dLbl = nullptr;
    QDoubleSpinBox *stkStep3d = nullptr;
    QSpacerItem *stkDragStepSpacer = nullptr;

    void setupUi(QWidget *page);
    // Takes no page, so the members are its way to the widgets; before setupUi they are still
    // null.
    void retranslateUi();
};

// Shares no members or base class with the configuration form, so this page needs its own instance
// and its own setupUi call.
class Ui_TallyformGlobalPage {
public:
    QVBoxLayout *stockGlobalPageLayout = nullptr;
    QScrollArea *stockGlobalPageScroll = nullptr;
    QWidget *stockGlobalPageContent = nullptr;
    QVBoxLayout *stockGlobalPageContentLayout = nullptr;
    QLabel *stockGlobalScope = nullptr;
    QWidget *stkScalarBox = nullptr;
    QVBoxLayout *stkScalarLayout = nullptr;
    QGroupBox *stockModelBox = nullptr;
    QFormLayout *stockModelBoxForm = nullptr;
    QLineEdit *stkModelPath = nullptr;
    QLabel *stkModelPathLabel = nullptr;
    QPushButton *stkModelManage = nullptr;
    QGroupBox *stockBasicBox = nullptr;
    QFormLayout *stockBasicBoxForm = nullptr;
    QLabel *stockIntervalLabel = nullptr;
    QSpinBox *stockInterval = nullptr;
    QLabel *stkDampingLbl = nullptr;
    QSpinBox *stkDamping = nullptr;
    QLabel *stkOccupancyRatioLbl = nullptr;
    QSpinBox *stkOccupancyRatio = nullptr;
    QLabel *stkFilterGroundLbl = nullptr;
    QSpinBox *stkFilterGround = nullptr;
    QLabel *stkPtCountLbl = nullptr;
    QSpinBox *stkPtCount = nullptr;
    QGroupBox *stkVolumeAdminBox = nullptr;
    QFormLayout *stkVolumeAdminBoxForm = nullptr;
    QLabel *stockQualityLabel = nullptr;
    rq6ui::Rq6ToggleSwitch *stkAlignCheck = nullptr;
    QLabel *stockQualityNote = nullptr;
    QLabel *stkAlignAngleLbl = nullptr;
    QSpinBox *stkAlignAngle = nullptr;
    QLabel *stockVolumeLabel = nullptr;
    rq6ui::Rq6ToggleSwitch *stkVolumeCheck = nullptr;
    QGroupBox *stockAdvancedBox = nullptr;
    QFormLayout *stockAdvancedBoxForm = nullptr;
    QLabel *stkVolumeExpandLabel = nullptr;
    QDoubleSpinBox *stkVolumeExpand = nullptr;
    QLabel *stkVolumeMergeLabel = nullptr;
    rq6ui::Rq6ToggleSwitch *stkVolumeMerge = nullptr;
    QSpacerItem *stockGlobalPageSpacer = nullptr;
    QWidget *stockParamActions = nullptr;
    QHBoxLayout *stockParamActionsLayout = nullptr;
    QPushButton *stockParamDeploy = nullptr;
    // Hidden fields.
    QWidget *stockHiddenFields = nullptr;
    QLabel *stk2dThreshLbl = nullptr;
    QDoubleSpinBox *stk2dThresh = nullptr;
    rq6ui::Rq6ToggleSwitch *stkAiRemoval = nullptr;
    QGroupBox *stkClassReferenceBox = nullptr;
    QVBoxLayout *stkClassReferenceLayout = nullptr;
    QLabel *stkModelConfigStatus = nullptr;
    QTableWidget *stkClassReferenceTable = nullptr;
    // A plain QCheckBox, while the other on/off fields of these forms are Rq6ToggleSwitch, so a
    // helper written for that type does not take this one.
    QCheckBox *stockTriggerOnly = nullptr;

    void setupUi(QWidget *page);
    void retranslateUi();
};
