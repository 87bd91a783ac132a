/*
 * Shows and edits a JSON parameter document through a form: the root values and the values of one
 * template at a time. The document lives as text in `paramsText`, and `currentTemplate` names the
 * template whose values are in the controls. loadParamsJson() goes from text to controls, and
 * buildParamsJson() writes the controls over a fresh parse of that text; switchTemplate() does
 * both in turn to keep the edits of the template being left. While code fills the controls,
 * `loading` is set so that their signals are not reported as edits by the user. The form must be
 * built before its signals are connected, because the connections are made to existing widgets.
 */
#include "pages/docking/Rq6SkidlensParams.h"

#include "app/i18n/LanguageManager.h"
#include "app/widgets/Rq6ToggleSwitch.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace rq6ui {

namespace {

// The parent owns the widget, so the pointers kept in `ui` are never deleted by hand.
template <typename T> T *make(QWidget *parent, const char *name) {
    auto *w = new T(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The captions are UTF-8 literals and need fromUtf8, while object names and roles are plain ASCII.
QLabel *label(QWidget *parent, const char *name, const char *text, const char *role = "muted") {
    auto *l = make<QLabel>(parent, name);
    l->setText(QString::fromUtf8(text));
    l->setProperty("role", QString::fromLatin1(role));
    return l;
}

// The range is set while the box still has its default two decimals. That does no harm as long as
// the bounds are whole numbers, as they are in this form; a bound such as 0.125 would be rounded.
QDoubleSpinBox *spin(QWidget *parent, const char *name, double lo, double hi, int decimals = 2) {
    auto *s = make<QDoubleSpinBox>(parent, name);
    s->setRange(lo, hi);
    s->setDecimals(decimals);
    return s;
}

// Qt's default range of 0 to 99 would cut off negative and larger coordinates, so it is replaced
// before a value is loaded.
QSpinBox *intSpin(QWidget *parent, const char *name) {
    auto *s = make<QSpinBox>(parent, name);
    s->setRange(-100000, 100000);
    return s;
}

// Hands back two objects: the box as the result and its layout through `grid`. The layout is
// created on the box and belongs to it.
QGroupBox *groupBox(QWidget *parent, const char *name, const char *title, QGridLayout *&grid, const char *gridName,
                    int horizontalSpacing) {
    auto *box = make<QGroupBox>(parent, name);
    box->setTitle(QString::fromUtf8(title));
    grid = new QGridLayout(box);
    grid->setObjectName(QString::fromLatin1(gridName));
    grid->setHorizontalSpacing(horizontalSpacing);
    grid->setVerticalSpacing(8);
    grid->setContentsMargins(10, 28, 10, 10);
    return box;
}

// Index 0, 1 and 2 are x, y and z. tripleOf() reads in the same order, so a loaded triple goes
// back to the same places, rounded to the decimals of the spin boxes.
void setTriple(QDoubleSpinBox *x, QDoubleSpinBox *y, QDoubleSpinBox *z, const std::array<double, 3> &v) {
    x->setValue(v[0]);
    y->setValue(v[1]);
    z->setValue(v[2]);
}

std::array<double, 3> tripleOf(const QDoubleSpinBox *x, const QDoubleSpinBox *y, const QDoubleSpinBox *z) {
    return {x->value(), y->value(), z->value()};
}

} // namespace

Rq6SkidlensParams::Rq6SkidlensParams(QWidget *parent) : QWidget(parent) {
    if (objectName().isEmpty()) setObjectName(QStringLiteral("Rq6SkidlensParams"));
    buildForm();
    // Must follow buildForm(): it uses the `ui` pointers and searches the finished widget tree.
    // Values set while building therefore raise no edited().
    connectReactions();
    retranslateOwnTexts();
    // With `this` as context the connection ends with the form, though the language manager is a
    // shared instance that may outlive it.
    connect(&LanguageManager::instance(), &LanguageManager::languageChanged, this, [this] { retranslateOwnTexts(); });
}

Rq6SkidlensParams::~Rq6SkidlensParams() = default;

// Creates the widgets and lays them out from top to bottom; no values are loaded here, and the
// template list stays empty until loadParamsJson().
void Rq6SkidlensParams::buildForm() {
    ui.root = new QVBoxLayout(this);
    ui.root->setObjectName(QStringLiteral("root"));
    ui.root->setSpacing(10);
    ui.root->setContentsMargins(0, 0, 0, 0);

    ui.tmplRow = new QHBoxLayout;
    ui.tmplRow->setObjectName(QStringLiteral("tmplRow"));
    ui.tmplRow->setSpacing(8);
    ui.tmplLbl = label(this, "tmplLbl", "当前模板");
    ui.templateSelect = make<QComboBox>(this, "templateSelect");
    ui.templateSelect->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ui.templateSelect->setProperty("rq6_i18n_ignore", true);
    ui.manageTmplBtn = make<QPushButton>(this, "manageTmplBtn");
    ui.manageTmplBtn->setText(QStringLiteral("管理软包"));
    ui.manageTmplBtn->setProperty("role", QStringLiteral("secondary"));
    ui.tmplRow->addWidget(ui.tmplLbl);
    ui.tmplRow->addWidget(ui.templateSelect);
    ui.tmplRow->addWidget(ui.manageTmplBtn);
    ui.root->addLayout(ui.tmplRow);

    ui.globalBox = groupBox(this, "globalBox", "作业 / 安全参数", ui.globalGrid, "globalGrid", 10);
    QWidget *g = ui.globalBox;
    ui.lblSort = label(g, "lblSort", "排序方式");
    ui.sortMethodCombo = make<QComboBox>(g, "sortMethodCombo");
    // The position in this list is the number that is stored: index 0 is "Z min -> max" and index
    // 4 is "Y max -> min". Moving or inserting an entry would change the meaning of documents
    // already saved.
    ui.sortMethodCombo->addItems({QStringLiteral("Z min -> max"), QStringLiteral("X min -> max"),
                                  QStringLiteral("X max -> min"), QStringLiteral("Y min -> max"),
                                  QStringLiteral("Y max -> min")});
    ui.sortMethodCombo->setProperty("rq6_i18n_ignore", true);
    ui.safetyEnabledChk = make<Rq6ToggleSwitch>(g, "safetyEnabledChk");
    ui.safetyEnabledChk->setText(QStringLiteral("安全检测"));
    ui.transitionChk = make<Rq6ToggleSwitch>(g, "transitionChk");
    ui.transitionChk->setText(QStringLiteral("一到多过渡"));
    ui.lblSafeDist = label(g, "lblSafeDist", "安全距离(mm)");
    ui.safeDistSpin = spin(g, "safeDistSpin", 0, 100000);
    ui.lblObstacle = label(g, "lblObstacle", "障碍物阈值(mm)");
    ui.obstacleSpin = spin(g, "obstacleSpin", 0, 100000);
    ui.lblTransZ = label(g, "lblTransZ", "过渡高度(mm)");
    // Unlike the two distances above, this value may be negative.
    ui.transZSpin = spin(g, "transZSpin", -100000, 100000);
    // One caption and its field a row, the two switches together below them. The right dock keeps the width of
    // its widest page on every page, so this box with two captions and two fields side by side, wider in English
    // and Vietnamese than the pages every algorithm shares, took that room from the views on Monitor too. A caption
    // that finds the dock too narrow, when the user narrows it, takes a second line.
    const std::pair<QLabel *, QWidget *> globalRows[] = {{ui.lblSort, ui.sortMethodCombo},
                                                         {ui.lblSafeDist, ui.safeDistSpin},
                                                         {ui.lblObstacle, ui.obstacleSpin},
                                                         {ui.lblTransZ, ui.transZSpin}};
    // The counter is raised in the second addWidget() of the loop, after the caption has used it.
    // Four pairs fill rows 0 to 3, and the switches then land in row 4.
    int globalRow = 0;
    for (const auto &[caption, field] : globalRows) {
        ui.globalGrid->addWidget(caption, globalRow, 0);
        ui.globalGrid->addWidget(field, globalRow++, 1);
    }
    ui.globalGrid->addWidget(ui.safetyEnabledChk, globalRow, 0);
    ui.globalGrid->addWidget(ui.transitionChk, globalRow, 1);
    for (QLabel *caption : {ui.lblSafeDist, ui.lblObstacle, ui.lblTransZ}) caption->setWordWrap(true);
    ui.globalGrid->setColumnStretch(1, 1);
    ui.root->addWidget(ui.globalBox);

    ui.sizeBox = groupBox(this, "sizeBox", "目标尺寸(当前模板)", ui.sizeGrid, "sizeGrid", 10);
    QWidget *s = ui.sizeBox;
    ui.lblFill = label(s, "lblFill", "填充率");
    // A share from 0 to 1 with three decimals; one step takes 0.8 to 0.85. A loaded 1.2 would be
    // shown, and later written, as 1.
    ui.fillSpin = spin(s, "fillSpin", 0, 1, 3);
    ui.fillSpin->setSingleStep(0.05);
    ui.lblAspect = label(s, "lblAspect", "长宽比阈值");
    ui.aspectSpin = spin(s, "aspectSpin", 0, 100);
    // As above: the ranges keep their "min ≤ max" row, every other caption and field take a row of their own.
    ui.sizeGrid->addWidget(ui.lblFill, 0, 0);
    ui.sizeGrid->addWidget(ui.fillSpin, 0, 1);
    ui.sizeGrid->addWidget(ui.lblAspect, 1, 0);
    ui.sizeGrid->addWidget(ui.aspectSpin, 1, 1);
    ui.lblLen = label(s, "lblLen", "长度范围(mm)");
    // Both bounds of a range get the same limits, so enforceRangeOrder() can copy the lower value
    // into the upper box without it being cut.
    ui.lenMinSpin = spin(s, "lenMinSpin", 0, 100000);
    ui.lblLenTo = label(s, "lblLenTo", "≤", "faint");
    ui.lblLenTo->setAlignment(Qt::AlignCenter);
    ui.lenMaxSpin = spin(s, "lenMaxSpin", 0, 100000);
    ui.sizeGrid->addWidget(ui.lblLen, 2, 0);
    ui.sizeGrid->addWidget(ui.lenMinSpin, 2, 1);
    ui.sizeGrid->addWidget(ui.lblLenTo, 2, 2);
    ui.sizeGrid->addWidget(ui.lenMaxSpin, 2, 3);
    ui.lblWid = label(s, "lblWid", "宽度范围(mm)");
    ui.widMinSpin = spin(s, "widMinSpin", 0, 100000);
    ui.lblWidTo = label(s, "lblWidTo", "≤", "faint");
    ui.lblWidTo->setAlignment(Qt::AlignCenter);
    ui.widMaxSpin = spin(s, "widMaxSpin", 0, 100000);
    ui.sizeGrid->addWidget(ui.lblWid, 3, 0);
    ui.sizeGrid->addWidget(ui.widMinSpin, 3, 1);
    ui.sizeGrid->addWidget(ui.lblWidTo, 3, 2);
    ui.sizeGrid->addWidget(ui.widMaxSpin, 3, 3);
    ui.lblStd = label(s, "lblStd", "标准尺寸 宽/长");
    ui.stdWidSpin = spin(s, "stdWidSpin", 0, 100000);
    ui.stdLenSpin = spin(s, "stdLenSpin", 0, 100000);
    ui.sizeGrid->addWidget(ui.lblStd, 4, 0);
    ui.sizeGrid->addWidget(ui.stdWidSpin, 4, 1);
    // Placed in column 3 and not 2, so that it lines up with the upper bounds; column 2 holds the
    // "≤" signs.
    ui.sizeGrid->addWidget(ui.stdLenSpin, 4, 3);
    ui.lblLayer = label(s, "lblLayer", "分层高度(mm)");
    ui.layerSpin = spin(s, "layerSpin", 0, 100000);
    ui.mergeChk = make<Rq6ToggleSwitch>(s, "mergeChk");
    ui.mergeChk->setText(QStringLiteral("合并分块"));
    ui.pcaChk = make<Rq6ToggleSwitch>(s, "pcaChk");
    ui.pcaChk->setText(QStringLiteral("PCA 姿态"));
    ui.sizeGrid->addWidget(ui.lblLayer, 5, 0);
    ui.sizeGrid->addWidget(ui.layerSpin, 5, 1);
    ui.sizeGrid->addWidget(ui.mergeChk, 6, 0);
    ui.sizeGrid->addWidget(ui.pcaChk, 6, 1, 1, 3);
    ui.lblKeyWord = label(s, "lblKeyWord", "目标类型");
    ui.keyWordCombo = make<QComboBox>(s, "keyWordCombo");
    // Other labels than the listed ones may be typed. NoInsert keeps them out of the list, because
    // refreshKeyWordHint() takes whatever is in the list for a preset.
    ui.keyWordCombo->setEditable(true);
    ui.keyWordCombo->setInsertPolicy(QComboBox::NoInsert);
    ui.keyWordCombo->addItems({QStringLiteral("bag"), QStringLiteral("box")});
    ui.keyWordCombo->setProperty("rq6_i18n_ignore", true);
    ui.keyWordHint = label(s, "keyWordHint", "", "faint");
    ui.keyWordHint->setWordWrap(true);
    ui.sizeGrid->addWidget(ui.lblKeyWord, 7, 0);
    ui.sizeGrid->addWidget(ui.keyWordCombo, 7, 1);
    ui.sizeGrid->addWidget(ui.keyWordHint, 7, 2, 1, 2);
    // Spare width goes to the fields, so that "≤" stays between the two bounds of a range.
    ui.sizeGrid->setColumnStretch(1, 1);
    ui.sizeGrid->setColumnStretch(3, 1);
    ui.root->addWidget(ui.sizeBox);

    ui.calibBox = groupBox(this, "calibBox", "标定(当前模板)", ui.calibGrid, "calibGrid", 8);
    QWidget *c = ui.calibBox;
    // The references point at the members of `ui`, so that the loop below can store the widgets it
    // creates straight into them, even though the rows are const.
    struct Row {
        QLabel *&label;
        const char *labelName, *text;
        QDoubleSpinBox *&x, *&y, *&z;
        const char *xName, *yName, *zName;
    };
    // The order of the entries gives the grid rows 0 to 4. A further triple needs an entry here as
    // well as a line in both loadControls() and templateFromControls().
    const Row rows[] = {
        {ui.lblEuler, "lblEuler", "欧拉角 R", ui.eulerXSpin, ui.eulerYSpin, ui.eulerZSpin, "eulerXSpin", "eulerYSpin", "eulerZSpin"},
        {ui.lblVec, "lblVec", "平移 t", ui.vecXSpin, ui.vecYSpin, ui.vecZSpin, "vecXSpin", "vecYSpin", "vecZSpin"},
        {ui.lblOff, "lblOff", "偏移量", ui.offXSpin, ui.offYSpin, ui.offZSpin, "offXSpin", "offYSpin", "offZSpin"},
        {ui.lblToolR, "lblToolR", "工具 R", ui.toolRXSpin, ui.toolRYSpin, ui.toolRZSpin, "toolRXSpin", "toolRYSpin", "toolRZSpin"},
        {ui.lblToolT, "lblToolT", "工具 t", ui.toolTXSpin, ui.toolTYSpin, ui.toolTZSpin, "toolTXSpin", "toolTYSpin", "toolTZSpin"},
    };
    int r = 0;
    for (const Row &row : rows) {
        row.label = label(c, row.labelName, row.text);
        row.x = spin(c, row.xName, -100000, 100000, 3);
        row.y = spin(c, row.yName, -100000, 100000, 3);
        row.z = spin(c, row.zName, -100000, 100000, 3);
        ui.calibGrid->addWidget(row.label, r, 0);
        ui.calibGrid->addWidget(row.x, r, 1);
        ui.calibGrid->addWidget(row.y, r, 2);
        ui.calibGrid->addWidget(row.z, r, 3);
        ++r;
    }
    ui.root->addWidget(ui.calibBox);

    ui.regionBox = groupBox(this, "regionBox", "检测区域(当前模板)", ui.regionGrid, "regionGrid", 8);
    QWidget *b = ui.regionBox;
    // The detection region uses integer spin boxes, in contrast to the triples above, so its
    // bounds are edited as whole numbers.
    ui.lblMin = label(b, "lblMin", "最小 X/Y/Z");
    ui.minXSpin = intSpin(b, "minXSpin");
    ui.minYSpin = intSpin(b, "minYSpin");
    ui.minZSpin = intSpin(b, "minZSpin");
    ui.lblMax = label(b, "lblMax", "最大 X/Y/Z");
    ui.maxXSpin = intSpin(b, "maxXSpin");
    ui.maxYSpin = intSpin(b, "maxYSpin");
    ui.maxZSpin = intSpin(b, "maxZSpin");
    ui.regionGrid->addWidget(ui.lblMin, 0, 0);
    ui.regionGrid->addWidget(ui.minXSpin, 0, 1);
    ui.regionGrid->addWidget(ui.minYSpin, 0, 2);
    ui.regionGrid->addWidget(ui.minZSpin, 0, 3);
    ui.regionGrid->addWidget(ui.lblMax, 1, 0);
    ui.regionGrid->addWidget(ui.maxXSpin, 1, 1);
    ui.regionGrid->addWidget(ui.maxYSpin, 1, 2);
    ui.regionGrid->addWidget(ui.maxZSpin, 1, 3);
    ui.root->addWidget(ui.regionBox);
}

// Qt calls slots in the order of connection. The ordering of the pairs is connected before
// `report`, so by the time edited() goes out a raised maximum is already in place and a listener
// that builds the JSON gets the ordered pair.
void Rq6SkidlensParams::connectReactions() {
    // The ordered pairs take a typed number when it is complete: ordered on every keystroke, the first digit of a
    // maximum would already be raised to the minimum and the next digits appended to that.
    for (QDoubleSpinBox *s : {ui.lenMinSpin, ui.lenMaxSpin, ui.widMinSpin, ui.widMaxSpin}) {
        s->setKeyboardTracking(false);
        // Not needed during loading, when one bound may still belong to the former template;
        // loadControls() orders the pairs itself once all are filled.
        connect(s, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this] {
            if (!loading) enforceRangeOrder();
        });
    }
    for (QSpinBox *s : {ui.minYSpin, ui.maxYSpin}) {
        s->setKeyboardTracking(false);
        connect(s, qOverload<int>(&QSpinBox::valueChanged), this, [this] {
            if (!loading) enforceRangeOrder();
        });
    }
    // Fires while the user types as well as on a choice from the list. The hint follows even
    // during loading; only the report is held back.
    connect(ui.keyWordCombo, &QComboBox::currentTextChanged, this, [this] {
        refreshKeyWordHint();
        if (!loading) emit edited();
    });
    // Shared by the value controls below, so that `loading` is tested in one place.
    const auto report = [this] {
        if (!loading) emit edited();
    };
    connect(ui.sortMethodCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, report);
    // Collects the boxes by type from the whole tree, so a double spin box added in buildForm() is
    // reported without being listed here. One created after this call would not be.
    for (QDoubleSpinBox *s : findChildren<QDoubleSpinBox *>())
        connect(s, qOverload<double>(&QDoubleSpinBox::valueChanged), this, report);
    for (QSpinBox *s : findChildren<QSpinBox *>())
        if (!qobject_cast<QDoubleSpinBox *>(s)) connect(s, qOverload<int>(&QSpinBox::valueChanged), this, report);
    for (Rq6ToggleSwitch *t : findChildren<Rq6ToggleSwitch *>()) connect(t, &QCheckBox::toggled, this, report);
    // Not connected to `report`: switchTemplate() emits edited() itself, once, after the new
    // template's values are in the controls.
    connect(ui.templateSelect, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int index) { switchTemplate(index); });
    connect(ui.manageTmplBtn, &QPushButton::clicked, this, &Rq6SkidlensParams::manageTemplatesRequested);
}

// Runs at construction and after each change of language. The hint is set again because its label
// and tool tip hold text that was already translated.
void Rq6SkidlensParams::retranslateOwnTexts() {
    // The combo keeps its items untranslated, so its tool tip is translated here rather than by the tree.
    ui.sortMethodCombo->setToolTip(
        LanguageManager::translate(QStringLiteral("拆垛算法结果排序方式,保存到根 JSON 的 sort_method")));
    refreshKeyWordHint();
}

// Replaces the document and shows its active template. It does not emit edited(), since `loading`
// is set from the first line to the last.
void Rq6SkidlensParams::loadParamsJson(const std::string &json) {
    loading = true;
    paramsText = json;
    const SkidlensJson doc = parseSkidlensDocument(paramsText);
    const QString name = resolvedActiveTemplate(doc);
    {
        // clear() and addItems() move the current index by themselves; blocked, these moves do not
        // reach listeners as a choice of template.
        const QSignalBlocker blocker(ui.templateSelect);
        ui.templateSelect->clear();
        ui.templateSelect->addItems(skidlensTemplateNames(doc));
        // The match is exact and respects case, so two names that differ only in case stay apart.
        // A name not in the list gives -1 and leaves the list without a selection.
        ui.templateSelect->setCurrentIndex(ui.templateSelect->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive));
    }
    // Must be set before loadControls(), which reads the template by this name.
    currentTemplate = name.toStdString();
    loadControls();
    loading = false;
}

// Fills the controls from `paramsText` and `currentTemplate`. Both must be up to date and
// `loading` must be set by the caller, or the assignments below would be reported as edits.
void Rq6SkidlensParams::loadControls() {
    const SkidlensJson doc = parseSkidlensDocument(paramsText);
    const SkidlensRootValues root = readSkidlensRoot(doc);
    // A number outside the list is brought to the nearest entry: 7 becomes 4 and -1 becomes 0. The
    // next buildParamsJson() then writes the corrected number.
    ui.sortMethodCombo->setCurrentIndex(std::clamp(root.sortMethod, 0, ui.sortMethodCombo->count() - 1));
    ui.safetyEnabledChk->setChecked(root.safetyEnabled);
    ui.transitionChk->setChecked(root.enableTransition);
    // The boxes round to their decimals and keep to their range, so what is built later can differ
    // from what was loaded: 12.3456 comes back as 12.35.
    ui.safeDistSpin->setValue(root.safetyDistance);
    ui.obstacleSpin->setValue(root.obstacleSizeThreshold);
    ui.transZSpin->setValue(root.transitionZ);

    const SkidlensTemplateValues t = readSkidlensTemplate(doc, QString::fromStdString(currentTemplate));
    ui.fillSpin->setValue(t.fillRate);
    ui.aspectSpin->setValue(t.aspectRatio);
    ui.lenMinSpin->setValue(t.lengthMin);
    ui.lenMaxSpin->setValue(t.lengthMax);
    ui.widMinSpin->setValue(t.widthMin);
    ui.widMaxSpin->setValue(t.widthMax);
    ui.stdWidSpin->setValue(t.standardWidth);
    ui.stdLenSpin->setValue(t.standardLength);
    ui.layerSpin->setValue(t.levelHeight);
    // The list is editable, so a label that is not among its items is still taken over as text.
    ui.keyWordCombo->setCurrentText(t.keyWord);
    ui.mergeChk->setChecked(t.enableMerge);
    ui.pcaChk->setChecked(t.enablePcaPose);
    setTriple(ui.eulerXSpin, ui.eulerYSpin, ui.eulerZSpin, t.transfR);
    setTriple(ui.vecXSpin, ui.vecYSpin, ui.vecZSpin, t.transfT);
    setTriple(ui.offXSpin, ui.offYSpin, ui.offZSpin, t.offset);
    setTriple(ui.toolRXSpin, ui.toolRYSpin, ui.toolRZSpin, t.toolR);
    setTriple(ui.toolTXSpin, ui.toolTYSpin, ui.toolTZSpin, t.toolT);
    ui.minXSpin->setValue(t.boxMin[0]);
    ui.minYSpin->setValue(t.boxMin[1]);
    ui.minZSpin->setValue(t.boxMin[2]);
    ui.maxXSpin->setValue(t.boxMax[0]);
    ui.maxYSpin->setValue(t.boxMax[1]);
    ui.maxZSpin->setValue(t.boxMax[2]);
    // Called explicitly because currentTextChanged is not emitted when the new template has the
    // same label as the former one.
    refreshKeyWordHint();
    // Comes after all the bounds are set. A document with a minimum length of 800 and a maximum of
    // 500 is shown as 800 and 800, without an edited() for it.
    enforceRangeOrder();
}

// The counterpart of the root part of loadControls(). A root value handled in only one of the two
// would be shown but not saved, or saved without having been loaded.
SkidlensRootValues Rq6SkidlensParams::rootFromControls() const {
    SkidlensRootValues v;
    v.sortMethod = ui.sortMethodCombo->currentIndex();
    v.safetyEnabled = ui.safetyEnabledChk->isChecked();
    v.enableTransition = ui.transitionChk->isChecked();
    v.safetyDistance = ui.safeDistSpin->value();
    v.obstacleSizeThreshold = ui.obstacleSpin->value();
    v.transitionZ = ui.transZSpin->value();
    return v;
}

// The counterpart of the template part of loadControls(). It reads the controls as they stand, so
// the result includes edits that are not yet in `paramsText`.
SkidlensTemplateValues Rq6SkidlensParams::templateFromControls() const {
    SkidlensTemplateValues v;
    v.fillRate = ui.fillSpin->value();
    v.aspectRatio = ui.aspectSpin->value();
    v.lengthMin = ui.lenMinSpin->value();
    v.lengthMax = ui.lenMaxSpin->value();
    v.widthMin = ui.widMinSpin->value();
    v.widthMax = ui.widMaxSpin->value();
    v.standardWidth = ui.stdWidSpin->value();
    v.standardLength = ui.stdLenSpin->value();
    v.levelHeight = ui.layerSpin->value();
    v.keyWord = ui.keyWordCombo->currentText();
    v.enableMerge = ui.mergeChk->isChecked();
    v.enablePcaPose = ui.pcaChk->isChecked();
    v.transfR = tripleOf(ui.eulerXSpin, ui.eulerYSpin, ui.eulerZSpin);
    v.transfT = tripleOf(ui.vecXSpin, ui.vecYSpin, ui.vecZSpin);
    v.offset = tripleOf(ui.offXSpin, ui.offYSpin, ui.offZSpin);
    v.toolR = tripleOf(ui.toolRXSpin, ui.toolRYSpin, ui.toolRZSpin);
    v.toolT = tripleOf(ui.toolTXSpin, ui.toolTYSpin, ui.toolTZSpin);
    v.boxMin = {ui.minXSpin->value(), ui.minYSpin->value(), ui.minZSpin->value()};
    v.boxMax = {ui.maxXSpin->value(), ui.maxYSpin->value(), ui.maxZSpin->value()};
    return v;
}

// Parses the kept text again and writes over it just the root values and the current template; the
// other templates come from the text. Being const, it leaves `paramsText` alone, so the edits stay
// in the controls until switchTemplate() folds them in.
std::string Rq6SkidlensParams::buildParamsJson() const {
    SkidlensJson doc = parseSkidlensDocument(paramsText);
    writeSkidlensRoot(doc, rootFromControls());
    writeSkidlensTemplate(doc, QString::fromStdString(currentTemplate), templateFromControls());
    return dumpSkidlensDocument(doc);
}

// Stores the edits of the former template in the document, makes the picked one active and shows
// its values.
void Rq6SkidlensParams::switchTemplate(int index) {
    if (loading) return;
    const std::string picked = ui.templateSelect->itemText(index).toStdString();
    // An index of -1 yields an empty text and is ignored, as is picking the template that is
    // already on show; neither emits edited().
    if (picked.empty() || picked == currentTemplate) return;
    SkidlensJson doc = parseSkidlensDocument(buildParamsJson()); // the edits of the template being left
    // `currentTemplate` still names the former template up to this point. Changed before
    // buildParamsJson() ran, it would make the old values land under the new name.
    doc["active_template"] = picked;
    paramsText = dumpSkidlensDocument(doc);
    currentTemplate = picked;
    // Holds back the reports of the single controls, so that the whole switch gives one edited()
    // at the end.
    loading = true;
    loadControls();
    loading = false;
    emit edited();
}

// The lower bound wins: with a minimum of 500 and a maximum of 300, both become 500, whichever of
// them the user has just changed. Of the detection region, this covers the Y pair.
void Rq6SkidlensParams::enforceRangeOrder() {
    const auto order = [](auto *lower, auto *upper) {
        if (lower->value() <= upper->value()) return;
        // Without the blockers, raising the upper bound would call this method again and emit a
        // second edited() for one change by the user.
        const QSignalBlocker a(lower), b(upper);
        upper->setValue(lower->value());
    };
    order(ui.lenMinSpin, ui.lenMaxSpin);
    order(ui.widMinSpin, ui.widMaxSpin);
    order(ui.minYSpin, ui.maxYSpin);
}

void Rq6SkidlensParams::refreshKeyWordHint() {
    const QString text = ui.keyWordCombo->currentText().trimmed();
    // An empty text counts as a preset, so it gives no warning. Spaces around the label are
    // ignored but case is not: " bag " passes and "Bag" is marked.
    const bool preset = text.isEmpty() || ui.keyWordCombo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0;
    if (preset) {
        // Clears what an earlier free label has left behind; otherwise the red border and the tool
        // tip would stay on a preset.
        ui.keyWordCombo->setStyleSheet(QString());
        ui.keyWordCombo->setToolTip(QString());
        ui.keyWordHint->clear();
        return;
    }
    // This is a notice only: the free label stays in the field and is written by buildParamsJson()
    // like a preset one.
    ui.keyWordCombo->setStyleSheet(QStringLiteral("border:1px solid #e05656;"));
    ui.keyWordCombo->setToolTip(LanguageManager::translate(QStringLiteral("非预置目标类型，请确认后端模型支持该标签")));
    ui.keyWordHint->setText(LanguageManager::translate(QStringLiteral("非预置项")));
}

// Starts from buildParamsJson(), so the current edits are what gets copied. The form and
// `paramsText` do not change; the caller has to load the returned text to see the result here.
// `changed` may be null.
std::string Rq6SkidlensParams::applyCurrentTemplateToOthers(int *changed) const {
    SkidlensJson doc = parseSkidlensDocument(buildParamsJson());
    const int count = copyTemplateCalibrationToOthers(doc, QString::fromStdString(currentTemplate));
    if (changed) *changed = count;
    return dumpSkidlensDocument(doc);
}

// Checks the current template as it stands in the controls, including edits not yet saved, and not
// the other templates. `faults` may be null; otherwise its former content is replaced, with an
// empty list when there is nothing to report.
bool Rq6SkidlensParams::validateTemplateSizes(QStringList *faults) const {
    const QStringList found = skidlensSizeFaults(templateFromControls());
    if (faults) *faults = found;
    return found.isEmpty();
}

} // namespace rq6ui
