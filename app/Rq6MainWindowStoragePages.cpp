// The storage pages dressed for work: the rule selector of the selected slots, the option couplings of the global
// page, the runtime texts and permission rules, the slot cards' editor buttons and the hint labels that keep their
// height. Runs once after the storage pages are built; the texts again on every language or permission change.
#include "app/Rq6MainWindow.h"

#include "app/Rq6MainWindowForm.h"
#include "app/i18n/LanguageManager.h"
#include "app/widgets/Rq6ToggleSwitch.h"
#include "pages/stock/StorageSaveState.h"
#include "pages/stock/TallyformPages.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include "client/AlgorithmIds.h"

namespace rq6ui {
namespace {


// Turns the bare storage forms into working pages: dressStoragePages adds and wires the widgets
// once, then hands over to arrangeStorageSlotPanel for the slot panel and to setupStorageSlotCards
// for the cards. Widgets created there have no member of their own; later methods find them by
// object name, so a renamed object is silently skipped. Texts are left empty at creation and
// filled by retranslateStoragePages, which also sets visibility from the current algorithm and the
// permission level. The selected rows of stkTargetList decide which entries of storage->slotList a
// rule change touches.
QString sectionLabelStyleLiteral() {
    return QStringLiteral("QLabel { color: #C7D3E5; font-size: 14px; background: transparent; }");
}

// Keeps a word-wrapped hint label tall enough for its text at its current width: a wrapped label's own size hint
// is taken at the width Qt guesses, so a narrow side panel cuts the last lines off.
class StockHintHeightController : public QObject {
public:
    // The label is the QObject parent, so the controller dies with it and callers need not keep
    // the pointer. Plain text is forced because updateHeight measures with QFontMetrics, which
    // knows nothing of rich text.
    explicit StockHintHeightController(QLabel *label) : QObject(label), m_label(label) {
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setMargin(2);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Minimum);
        policy.setHeightForWidth(true);
        label->setSizePolicy(policy);
        label->setStyleSheet(sectionLabelStyleLiteral());
        label->installEventFilter(this);
        // A changed label text or layout shows up as a LayoutRequest on the parent, not on the
        // label, so both are watched.
        if (QWidget *parent = label->parentWidget()) parent->installEventFilter(this);
        updateHeight();
    }

    void updateHeight() {
        // Polishing the label or raising its minimum height can deliver style and resize events at
        // once, which come back here through eventFilter; the flag cuts that recursion.
        if (m_busy) return;
        m_busy = true;
        m_label->ensurePolished();
        const int m = m_label->margin();
        const int w = m_label->contentsRect().width() - 2 * m;
        const QFontMetrics metrics(m_label->font());
        // The flags match the label's own alignment and wrapping, and the huge rectangle height
        // leaves the width as the only limit. A label not laid out yet may have no usable width,
        // hence the floor of 1.
        const int h = metrics.boundingRect(QRect(0, 0, std::max(w, 1), 100000),
                                           Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_label->text())
                          .height();
        // Empty text still gets one line. With a line height of 20 and margin 2, three wrapped
        // lines give 60 + 4 + 4 = 68 and an empty label 20 + 4 + 4 = 28.
        const int target = std::max(h, metrics.height()) + 2 * m + 4;
        // Setting the minimum requests a new layout, which triggers another measurement; skipping
        // an unchanged value lets that cycle end.
        if (m_label->minimumHeight() != target) m_label->setMinimumHeight(target);
        m_busy = false;
    }

    bool eventFilter(QObject *watched, QEvent *event) override {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::LayoutRequest:
        case QEvent::FontChange:
        case QEvent::StyleChange: updateHeight(); break;
        default: break;
        }
        // The base class returns false, so the events are only observed and still reach the label
        // and its parent.
        return QObject::eventFilter(watched, event);
    }

private:
    QLabel *m_label;
    bool m_busy = false;
};

} // namespace

void Rq6MainWindow::dressStoragePages() {
    if (!stockConfigForm || !stockGlobalForm) return;
    Ui_TallyformConfigPage &c = *stockConfigForm;
    Ui_TallyformGlobalPage &g = *stockGlobalForm;

    // Rule selector of the selected slots, where the class box stood.
    auto *ruleLabel = new QLabel(c.regionTfBox);
    ruleLabel->setObjectName(QStringLiteral("stockSelectedRuleLabel"));
    auto *rule = new QComboBox(c.regionTfBox);
    rule->setObjectName(QStringLiteral("stockSelectedRule"));
    // The item data is the rule written into a slot, with -1 for the mixed entry that changes
    // nothing. retranslateStoragePages fills the texts by position, so the order here must match
    // its list.
    rule->addItem(QString(), -1);
    rule->addItem(QString(), 1);
    rule->addItem(QString(), 2);
    // The class box moves down by two: if it stood at 3, the label takes 3, the selector 4 and the
    // box 5. A box that is not in the layout gives -1, which becomes the top position.
    const int at = std::max(c.regionTfBoxLayout->indexOf(c.stkObjectBox), 0);
    c.regionTfBoxLayout->insertWidget(at, ruleLabel);
    c.regionTfBoxLayout->insertWidget(at + 1, rule);
    rule->hide();
    ruleLabel->hide();
    // Connected after the items are in, because adding the first item to an empty combo box moves
    // its index from -1 to 0 and would already call the handler.
    connect(rule, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) { onSelectedRuleChanged(i); });

    auto *refreshClasses = new QPushButton(c.stkObjectBox);
    refreshClasses->setObjectName(QStringLiteral("stockRefreshClasses"));
    c.stkObjectLayout->addWidget(refreshClasses);
    refreshClasses->hide();
    // Only the model information is taken from this fetch; slots and options stay as edited.
    connect(refreshClasses, &QPushButton::clicked, this, [this] { requestStorageParamsRefresh(false); });

    // Has to follow the creation of the refresh button, which it looks up by name and places the
    // class selector in front of.
    arrangeStorageSlotPanel();

    g.stkModelManage->setMaximumWidth(110);
    g.stkModelPath->hide();
    g.stkModelPath->setReadOnly(true);
    // Without keyboard tracking a typed 150 is reported once when the entry is finished, not as 1,
    // 15 and 150.
    for (QSpinBox *spin : {g.stkPtCount, g.stkOccupancyRatio, g.stkDamping, g.stkAlignAngle, g.stkFilterGround})
        spin->setKeyboardTracking(false);
    // Switches and the import button stand at the right edge of their rows, where the other fields end.
    const std::pair<QFormLayout *, int> rightFields[] = {
        {g.stkVolumeAdminBoxForm, 0}, {g.stkVolumeAdminBoxForm, 3}, {g.stockAdvancedBoxForm, 1}, {g.stockModelBoxForm, 0}};
    for (const auto &[fields, row] : rightFields) {
        QLayoutItem *field = fields->itemAt(row, QFormLayout::FieldRole);
        // A row without a field, or with a nested layout as its field, has no widget to align and
        // is passed over.
        if (field && field->widget()) fields->setAlignment(field->widget(), Qt::AlignRight | Qt::AlignVCenter);
    }
    for (QLabel *label : g.stkScalarBox->findChildren<QLabel *>()) {
        if (label == g.stockQualityNote) continue;
        label->setProperty("role", QStringLiteral("fieldLabel"));
        label->setStyleSheet(QStringLiteral("color: #E2E8F0;"));
    }
    // Comes after the label loop so that the controller's own style sheet wins for a hint that the
    // loop has also styled.
    for (QLabel *hint : {c.stkTargetHint, c.regionTfNote, g.stkModelConfigStatus}) new StockHintHeightController(hint);

    QTableWidget *classes = g.stkClassReferenceTable;
    classes->setProperty("rq6_i18n_ignore", true);
    classes->setColumnCount(4);
    classes->setEditTriggers(QAbstractItemView::NoEditTriggers);
    classes->verticalHeader()->hide();
    classes->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The call for the whole header resets every section, so the stretch of the last column must
    // come second, and the column must already exist.
    classes->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    g.stkClassReferenceBox->setCheckable(true);
    g.stkClassReferenceBox->setChecked(false);
    // The box was unchecked before the connection below existed, so the table has to be hidden by
    // hand to match it.
    classes->hide();
    connect(g.stkClassReferenceBox, &QGroupBox::toggled, classes, &QWidget::setVisible);

    // Option couplings: quality check and object merge need volume detection; without it there is no merge.
    connect(g.stkVolumeCheck, &QAbstractButton::toggled, this, [this](bool on) {
        if (!on) {
            // Blocked so that clearing the merge switch stays a side effect of this one and is not
            // announced as a change of its own.
            const QSignalBlocker blocker(stockGlobalForm->stkVolumeMerge);
            stockGlobalForm->stkVolumeMerge->setChecked(false);
        }
        updateStockOptionTooltips();
    });
    // Listens to toggled, so a merge switched on by code pulls volume detection along as well. The
    // resulting toggled(true) of the volume switch leaves merge alone, so the two handlers do not
    // chase each other.
    connect(g.stkVolumeMerge, &QAbstractButton::toggled, this, [this](bool on) {
        if (on) stockGlobalForm->stkVolumeCheck->setChecked(true);
    });
    // clicked fires for a user's click but not for setChecked, so filling the form by code does
    // not force volume detection on.
    connect(g.stkAlignCheck, &QAbstractButton::clicked, this, [this](bool on) {
        if (on) stockGlobalForm->stkVolumeCheck->setChecked(true);
    });
    connect(g.stkModelPath, &QLineEdit::editingFinished, this, [this] { refreshModelClasses(); });
    connect(g.stkModelManage, &QPushButton::clicked, this, [this] { openModelManager(); });

    g.stockParamDeploy->setProperty("role", QStringLiteral("primary"));
    setupStorageSlotCards();
}

// Expects stockConfigForm to exist; dressStoragePages has checked it before calling.
void Rq6MainWindow::setupStorageSlotCards() {
    Ui_TallyformConfigPage &c = *stockConfigForm;
    for (QPushButton *button : {c.stockOpen3d, c.stockConfigDeploy}) button->setProperty("role", QStringLiteral("primary"));
    // Shown again by the save state while the configuration is unsaved.
    c.stockConfigDeploy->hide();
    c.stockConfigState->hide();
    for (QFrame *card : {c.stockConfig3DCard, c.stockConfig2DCard}) {
        card->setProperty("role", QStringLiteral("card"));
        card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        // The selector names the card itself, because labels and tables are QFrames too and a
        // plain QFrame rule would draw the border around each of them. The object name must
        // therefore be set before this point.
        card->setStyleSheet(
            QStringLiteral("QFrame#%1 { background: #223146; border: 1px solid #334155; border-radius: 4px; }")
                .arg(card->objectName()));
    }
    for (QTableWidget *table : {c.stockConfig3DTable, c.stockConfig2DTable}) {
        table->setProperty("rq6_i18n_ignore", true);
        table->setColumnCount(4);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setSelectionMode(QAbstractItemView::SingleSelection);
        table->setWordWrap(false);
        table->setStyleSheet(QStringLiteral("QTableWidget::item:selected { background: #172E53; color: #E2E8F0; }"));
        table->verticalHeader()->hide();
        QHeaderView *header = table->horizontalHeader();
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(3, QHeaderView::Stretch);
        table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The table is captured so that one handler serves both cards and knows which selection
        // changed.
        connect(table, &QTableWidget::itemSelectionChanged, this, [this, table] { onSlotTableSelectionChanged(table); });
    }
    connect(c.stockOpen3d, &QPushButton::clicked, this, [this] {
        QComboBox *kind = stockConfigForm->stkCreateRule;
        // Index 0 is the semantic mode without 3D, so only that one is moved to 3D; a semantic 3D
        // choice at index 2 is kept. The signal is blocked and the list refreshed explicitly
        // afterwards, before the view opens.
        if (kind->currentIndex() == 0) {
            const QSignalBlocker blocker(kind);
            kind->setCurrentIndex(1);
        }
        refreshStorageSlotList();
        openOverhead();
    });
    connect(c.stockOpen2d, &QPushButton::clicked, this, [this] {
        QComboBox *kind = stockConfigForm->stkCreateRule;
        {
            // The inner scope releases the signals before the refresh and the forwarded click
            // below.
            const QSignalBlocker blocker(kind);
            kind->setCurrentIndex(0);
        }
        refreshStorageSlotList();
        stockConfigForm->stkDraw2dBtn->click();
    });
    // Forwards to the panel's button, so both share one save path; click() does nothing while that
    // button is disabled.
    connect(c.stockConfigDeploy, &QPushButton::clicked, stockConfigForm->stkSaveDeployBtn, &QPushButton::click);
    refreshStorageSlotTables();
}

// Writes the chosen rule into the selected slots and commits once at the end, not once per slot.
// With selected slots of rules 0, 1 and 2, choosing 2 changes only the slot with rule 1; choosing
// 2 again finds nothing to change and commits nothing.
void Rq6MainWindow::onSelectedRuleChanged(int index) {
    if (index < 0 || currentAlgorithmType != kStorage || !storage || !stockConfigForm) return;
    auto *rule = findChild<QComboBox *>(QStringLiteral("stockSelectedRule"));
    const int r = rule ? rule->itemData(index).toInt() : -1;
    if (r == 1 || r == 2) {
        bool changed = false;
        for (const QListWidgetItem *item : stockConfigForm->stkTargetList->selectedItems()) {
            const QString id = item->data(Qt::UserRole).toString();
            for (StorageTarget &slot : storage->slotList) {
                // A 2D semantic slot has no box to become a 3D slot with.
                if (slot.id != id || slot.rule == 0 || slot.rule == r) continue;
                slot.rule = r;
                changed = true;
            }
        }
        if (changed) commitStorageSlots();
    }
    // Runs for the mixed entry and for a choice without effect too, so the selector is refreshed
    // from the slots in every case that passes the guards.
    refreshTargetClassSelector();
}

// Can be called repeatedly: tabs are added only when missing, and the other calls overwrite texts
// and states.
void Rq6MainWindow::retranslateStoragePages() {
    if (!stockConfigForm || !stockGlobalForm) return;
    Ui_TallyformConfigPage &c = *stockConfigForm;
    Ui_TallyformGlobalPage &g = *stockGlobalForm;
    const bool current = currentAlgorithmType == kStorage;
    if (stockParameterTabs) {
        if (stockParameterTabs->indexOf(stockConfigPage) < 0) stockParameterTabs->insertTab(0, stockConfigPage, QString());
        if (stockParameterTabs->indexOf(stockGlobalPage) < 0) stockParameterTabs->addTab(stockGlobalPage, QString());
        stockParameterTabs->setTabText(stockParameterTabs->indexOf(stockConfigPage), uiText("库位配置"));
        stockParameterTabs->setTabText(stockParameterTabs->indexOf(stockGlobalPage), uiText("参数配置"));
    }
    if (auto *b = findChild<QPushButton *>(QStringLiteral("stockRefreshClasses"))) b->setText(uiText("获取模型类别"));
    if (auto *l = findChild<QLabel *>(QStringLiteral("stockSelectedRuleLabel"))) l->setText(uiText("所选库位类型"));
    if (auto *rule = findChild<QComboBox *>(QStringLiteral("stockSelectedRule"))) {
        const char *texts[] = {"混合类型（选择后批量更改）", "3D 库位", "语义 3D 库位"};
        // Only the text changes; the item data and the current index stay, so no rule change is
        // triggered.
        for (int i = 0; i < 3 && i < rule->count(); ++i) rule->setItemText(i, uiText(texts[i]));
    }
    g.stockTriggerOnly->setText(uiText("仅触发检测"));
    g.stockIntervalLabel->setText(uiText("检测频率（ms）"));
    const char *modes[] = {"语义检测", "3D 检测", "语义 + 3D 检测"};
    for (int i = 0; i < 3 && i < c.stkCreateRule->count(); ++i) c.stkCreateRule->setItemText(i, uiText(modes[i]));
    c.stkCreateRule->setToolTip(uiText("选择检测模式；修改时应用到当前选中的库位。"));
    if (auto *mode = findChild<QLabel *>(QStringLiteral("stockModeLabel"))) mode->setText(uiText("检测模式"));
    g.stockQualityLabel->setText(uiText("摆放质量检测"));
    g.stockVolumeLabel->setText(uiText("体积检测"));
    // The switches carry no text because the separate labels above caption them.
    g.stkAlignCheck->setText(QString());
    g.stkVolumeCheck->setText(QString());
    g.stkDampingLbl->setText(uiText("时域滤波（帧）"));
    g.stkVolumeAdminBox->setTitle(uiText("可选检测"));
    g.stkVolumeMergeLabel->setText(uiText("物体合并"));
    g.stkVolumeExpandLabel->setText(uiText("检测区域外扩比例"));
    g.stkScalarBox->setVisible(current);
    g.stockGlobalScope->setText(uiText("当前相机全部库位共用"));
    g.stockModelBox->setTitle(uiText("语义模型"));
    g.stockBasicBox->setTitle(uiText("基础检测"));
    g.stockAdvancedBox->setTitle(uiText("高级设置"));
    form->banner->setVisible(!current);
    // For storage the general button bar is kept for level 3 only; other algorithms show it at
    // every level.
    form->paramBtnBar->setVisible(!current || permissionLevel == 3);
    g.stockParamActions->setVisible(current);
    c.stkDraw2dBtn->setText(uiText("编辑 / 添加"));
    c.regionTfNote->setText(uiText("三维范围 · 在结果 RGB 或点云中编辑"));
    g.stockParamDeploy->setText(uiText("保存并下发"));
    refreshModelClasses();
    refreshStockMonitorConfig();
    g.stkVolumeAdminBox->setVisible(current);
    g.stockModelBox->setVisible(current);
    g.stkModelManage->setVisible(true);
    // Below level 2 the button stays visible but disabled, and its tooltip gives the reason.
    g.stkModelManage->setEnabled(permissionLevel >= 2);
    g.stkModelManage->setText(uiText("导入模型"));
    g.stkModelManage->setToolTip(permissionLevel < 2 ? uiText("模型上传需要管理员权限") : uiText("上传模型目录并管理服务端模型"));
    g.stkModelPath->setReadOnly(true);
    updateStockOptionTooltips();
    refreshStorageSlotTables();
    if (c.overheadBtn) c.overheadBtn->hide();
}

void Rq6MainWindow::updateStockOptionTooltips() {
    if (!stockGlobalForm) return;
    Ui_TallyformGlobalPage &g = *stockGlobalForm;
    g.stkScalarBox->setEnabled(true);
    g.stkAlignAngle->show();
    g.stkAlignAngleLbl->show();
    g.stkAlignCheck->setToolTip(uiText("开启摆放质量检测会强制开启体积检测；关闭时不影响体积检测。"));
    // Hiding these widgets does not reset them: a merge switch that is on stays on when the level
    // drops below 3.
    const bool super = permissionLevel == 3;
    for (QWidget *w : std::initializer_list<QWidget *>{g.stkVolumeMerge, g.stkVolumeMergeLabel, g.stkVolumeExpand,
                                                       g.stkVolumeExpandLabel, g.stockAdvancedBox})
        w->setVisible(super);
    g.stkVolumeMerge->setEnabled(super);
    g.stkVolumeMerge->setToolTip(uiText("开启物体合并会自动开启体积检测；关闭体积检测会同时关闭物体合并。"));
    for (QWidget *w : std::initializer_list<QWidget *>{g.stkFilterGround, g.stkFilterGroundLbl, g.stkVolumeAdminBox})
        w->show();
    g.stockParamDeploy->setEnabled(true);
}

} // namespace rq6ui
