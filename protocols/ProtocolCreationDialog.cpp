/*
 * Lets the user start a new protocol entry from a built-in template or from a type the center has
 * registered, and give it a unique name. Both lists are filled from the capabilities, and each row
 * stores its type, template id and default name as item data. A change of row or tab first
 * proposes a name and then validates, and validation alone decides whether the create button is
 * enabled. The accessors read the current tab's row, so the caller gets its answer from the
 * widgets. A language change rebuilds the rows and restores the selection.
 */
#include "protocols/ProtocolCreationDialog.h"

#include "app/i18n/BackendErrors.h"
#include "app/i18n/LanguageManager.h"
#include "protocols/FeatureDialogs.h"
#include "protocols/ProtocolCapabilities.h"
#include "protocols/ProtocolCreation.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTextDocument>
#include <QVBoxLayout>

using namespace rq6protocols;

namespace {

// The accessors read these roles instead of the visible text, which changes with the language.
// Capability rows leave the template id empty.
constexpr int kTemplateIdRole = Qt::UserRole + 1;
constexpr int kTypeRole = Qt::UserRole + 2;
constexpr int kDefaultNameRole = Qt::UserRole + 3;


QLabel *plainLabel(const QString &text, const char *role)
{
    auto *label = new QLabel(text);
    // QLabel would otherwise guess the format, and a description from the center that looks like
    // HTML would be rendered as markup.
    label->setTextFormat(Qt::PlainText);
    label->setProperty("role", QString::fromLatin1(role));
    return label;
}

// Builds a row from two parts: the list item carries the data, flags, tooltip and height, and a
// widget laid over it shows the texts. An unavailable row stays visible, but its badge and tooltip
// say so and it cannot be selected.
void addCreationItem(QListWidget *list, const QString &title, const QString &description, const QString &badge,
                     const QString &templateId, const QString &type, const QString &defaultName, bool enabled)
{
    auto *item = new QListWidgetItem(list);
    // The list takes the row height from the item, not from the widget on top. Without this hint
    // the row would be sized for an item without text and cut the two lines off.
    item->setSizeHint(QSize(0, 60));
    const QString unavailable = uiText("当前中台不可用");
    // Tooltips also guess their format; the conversion escapes markup characters and keeps the
    // line break before the unavailable note.
    item->setToolTip(Qt::convertFromPlainText(enabled ? description
                                                      : QStringLiteral("%1\n%2").arg(description, unavailable)));
    item->setData(kTemplateIdRole, templateId);
    item->setData(kTypeRole, type);
    item->setData(kDefaultNameRole, defaultName);
    // isEnabledItem reads this flag later, so it also keeps the row out of selectFirstEnabled and
    // the accessors.
    if (!enabled)
        item->setFlags(item->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));

    auto *widget = new QWidget;
    // Lets clicks and hovering pass through to the list; otherwise the widget would take them and
    // the row could not be selected with the mouse.
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(9, 5, 9, 5);
    layout->setSpacing(2);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(plainLabel(title, "headTitle"), 1);
    auto *badgeLabel = plainLabel(enabled ? badge : unavailable, enabled ? "accent" : "statusBadgeWarn");
    badgeLabel->setAlignment(Qt::AlignCenter);
    header->addWidget(badgeLabel);
    layout->addLayout(header);
    auto *descriptionLabel = plainLabel(description, "faint");
    descriptionLabel->setWordWrap(false);
    layout->addWidget(descriptionLabel);
    // The texts are final here; the tree translation must not take them as sources.
    widget->setProperty("rq6_i18n_ignore", true);
    // Must come after the layouts are joined: only then are the labels children of `widget`, where
    // findChildren can find them.
    for (auto *label : widget->findChildren<QLabel *>())
        label->setProperty("rq6_i18n_ignore", true);
    // The list takes over the widget and deletes it with the item, so clear() in the fill
    // functions leaves nothing to free.
    list->setItemWidget(item, widget);
}

// Accepts null, so callers can pass currentItem() of an empty list directly.
bool isEnabledItem(const QListWidgetItem *item) { return item && (item->flags() & Qt::ItemIsEnabled); }

// The rows are widgets over the list's own selection colour: the selected row's title and description take the
// palette's highlighted text colour, or the faint description vanishes into the highlight.
void markSelectedRow(QListWidget *list)
{
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem *item = list->item(i);
        QWidget *row = list->itemWidget(item);
        if (!row)
            continue;
        const bool selected = item->isSelected();
        for (QLabel *label : row->findChildren<QLabel *>()) {
            const QString role = label->property("role").toString();
            // The badge keeps its own colour. An empty style sheet hands the label back to the
            // look of its role.
            if (role == QLatin1String("faint") || role == QLatin1String("headTitle"))
                label->setStyleSheet(selected ? QStringLiteral("color: palette(highlighted-text);") : QString());
        }
    }
}

QListWidget *makeList(const char *objectName)
{
    auto *list = new QListWidget;
    list->setObjectName(QString::fromLatin1(objectName));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Valid because addCreationItem gives each row the same height; the view may then measure one
    // row for all.
    list->setUniformItemSizes(true);
    list->setSpacing(3);
    return list;
}

} // namespace

ProtocolCreationDialog::ProtocolCreationDialog(int direction,
                                               const algPlatform::GrpcTypes::ProtocolConfigSnapshotInfo &capabilities,
                                               const nlohmann::json &draft, QWidget *parent, bool hideUnavailable)
    : QDialog(parent), direction(direction), capabilities(capabilities), draft(draft), hideUnavailable(hideUnavailable)
{
    setObjectName(QStringLiteral("protocolCreationDialog"));
    setProperty("role", QStringLiteral("featureDialog"));
    setWindowTitle(QStringLiteral("新建协议"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowModality(Qt::WindowModal);
    setMinimumSize(600, 520);
    resize(660, 580);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 14);
    layout->setSpacing(12);

    intro = plainLabel(QString(), "bannerMuted");
    intro->setObjectName(QStringLiteral("protocolCreationIntro"));
    intro->setWordWrap(true);
    intro->setProperty("rq6_i18n_ignore", true);
    layout->addWidget(intro);

    tabs = new QTabWidget;
    auto makePage = [this](const char *hint, QListWidget *list, const char *title) {
        auto *page = new QWidget;
        auto *pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(12, 12, 12, 12);
        pageLayout->setSpacing(8);
        auto *hintLabel = plainLabel(QString::fromUtf8(hint), "faint");
        hintLabel->setWordWrap(true);
        pageLayout->addWidget(hintLabel);
        pageLayout->addWidget(list, 1);
        tabs->addTab(page, QString::fromUtf8(title));
    };
    templateList = makeList("protocolCreationTemplateList");
    capabilityList = makeList("protocolCreationCapabilityList");
    // The order of these two calls fixes the tab numbers: 0 for templates and 1 for registered
    // types, which currentList() and usesTemplate() rely on.
    makePage("推荐：从经过验证的内置模板开始，创建后仍可修改连接参数和 Options。", templateList, "使用模板");
    makePage("高级：只列出中台为当前方向注册的协议类型，私有字段可在创建后填写。", capabilityList, "已注册协议");
    layout->addWidget(tabs, 1);

    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    nameRow->addWidget(new QLabel(QStringLiteral("协议名称")));
    nameEdit = new QLineEdit;
    nameEdit->setObjectName(QStringLiteral("protocolCreationNameEdit"));
    nameEdit->setPlaceholderText(QStringLiteral("请输入唯一名称"));
    nameEdit->setClearButtonEnabled(true);
    // The name is the user's own text and must not be translated. Since the tree translation skips
    // this field, its placeholder goes through uiText here and in retranslate().
    nameEdit->setProperty("rq6_i18n_ignore", true);
    nameEdit->setPlaceholderText(uiText("请输入唯一名称"));
    nameRow->addWidget(nameEdit, 1);
    layout->addLayout(nameRow);

    selectionHint = plainLabel(QString(), "bannerMuted");
    selectionHint->setObjectName(QStringLiteral("protocolCreationSelectionHint"));
    selectionHint->setWordWrap(true);
    selectionHint->setMinimumHeight(42);
    selectionHint->setProperty("rq6_i18n_ignore", true);
    layout->addWidget(selectionHint);

    auto *buttons = new QDialogButtonBox;
    auto *cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    cancel->setProperty("role", QStringLiteral("secondary"));
    createButton = buttons->addButton(QStringLiteral("创建"), QDialogButtonBox::AcceptRole);
    createButton->setObjectName(QStringLiteral("protocolCreationCreateButton"));
    createButton->setProperty("role", QStringLiteral("primary"));
    createButton->setDefault(true);
    layout->addWidget(buttons);

    fillTemplateList();
    fillCapabilityList();

    // The name comes first because validation reads the field. The explicit validation is still
    // needed: setText emits nothing when the proposed text equals the old one.
    auto selectionChanged = [this] {
        applyDefaultName();
        validateSelection();
    };
    connect(templateList, &QListWidget::currentItemChanged, this, selectionChanged);
    connect(capabilityList, &QListWidget::currentItemChanged, this, selectionChanged);
    connect(tabs, &QTabWidget::currentChanged, this, selectionChanged);
    // Marking depends on isSelected(), so it follows the selection signal and not the change of
    // current item.
    for (QListWidget *list : {templateList, capabilityList})
        connect(list, &QListWidget::itemSelectionChanged, this, [list] { markSelectedRow(list); });
    connect(nameEdit, &QLineEdit::textChanged, this, [this] { validateSelection(); });
    // Validates once more on accepting, so the dialog closes only with a selection and a name that
    // are valid at that moment.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        validateSelection();
        if (createButton->isEnabled())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Passing `this` as the context ends the connection with the dialog, while the language
    // manager lives on.
    connect(&LanguageManager::instance(), &LanguageManager::languageChanged, this, [this] { retranslate(); });

    // Runs after the signals are connected, so that the first selection already colours its rows
    // through markSelectedRow.
    selectFirstEnabled();
    bool anyTemplate = false;
    bool anyCapability = false;
    for (int i = 0; i < templateList->count(); ++i)
        anyTemplate = anyTemplate || isEnabledItem(templateList->item(i));
    for (int i = 0; i < capabilityList->count(); ++i)
        anyCapability = anyCapability || isEnabledItem(capabilityList->item(i));
    // Opens on the registered types only when they are the sole usable choice. With nothing usable
    // in either list the template tab stays, and the hint explains why.
    if (!anyTemplate && anyCapability)
        tabs->setCurrentIndex(1);
    intro->setText(uiText("为%1选择起点。模板包含常用默认参数；已注册协议用于从能力清单创建空白配置。")
                       .arg(directionDisplayName(direction)));
    // Called directly because the signals may not have fired: with no selectable row the hint
    // would stay empty and the create button enabled.
    applyDefaultName();
    validateSelection();
    LanguageManager::retranslateTree(this);
}

QString ProtocolCreationDialog::directionDisplayName(int direction)
{
    return direction == 0 ? uiText("触发监听") : uiText("结果转发");
}

QString ProtocolCreationDialog::categoryDisplayName(const QString &category)
{
    // Matching ignores case and outer blanks, so " PLC " gives "PLC". A category not listed here
    // is shown as the center wrote it.
    const QString key = category.trimmed().toLower();
    if (key == QLatin1String("generic"))
        return uiText("通用");
    if (key == QLatin1String("robot"))
        return uiText("机器人");
    if (key == QLatin1String("wms"))
        return QStringLiteral("WMS");
    if (key == QLatin1String("plc"))
        return QStringLiteral("PLC");
    if (key == QLatin1String("softpack"))
        return uiText("软包");
    if (key == QLatin1String("custom"))
        return uiText("自定义");
    if (key.isEmpty())
        return uiText("未分类");
    return category;
}

void ProtocolCreationDialog::fillTemplateList()
{
    templateList->clear();
    // When the center reports no capabilities at all, nothing can be checked, so each template of
    // the direction is offered. With hideUnavailable set the same empty report hides them all.
    const bool offerAll = !hideUnavailable && capabilities.trigger_protocols.empty() &&
                          capabilities.publisher_protocols.empty() && capabilities.interceptors.empty();
    const auto &registered = direction == 1 ? capabilities.publisher_protocols : capabilities.trigger_protocols;
    for (const auto &row : builtinTemplates()) {
        if (row.direction != direction)
            continue;
        const QString type = QString::fromStdString(row.type);
        bool available = offerAll || capabilityListContains(registered, direction, type, RegisteredKind::Transport);
        const QString codec = templateCodecType(row);
        // A trigger template also needs its codec among the interceptors: a registered transport
        // with an unregistered codec still counts as unavailable. For publishers only the
        // transport is checked.
        if (direction == 0 && available && !offerAll && !codec.isEmpty())
            available = capabilityListContains(capabilities.interceptors, 0, codec, RegisteredKind::Codec);
        // Without the filter an unavailable template is still listed, but disabled.
        if (hideUnavailable && !available)
            continue;
        addCreationItem(templateList, LanguageManager::translate(QString::fromStdString(row.title)),
                        LanguageManager::translate(QString::fromStdString(row.description)), uiText("模板"),
                        QString::fromStdString(row.id), type, QString::fromStdString(row.defaultName), available);
    }
}

void ProtocolCreationDialog::fillCapabilityList()
{
    capabilityList->clear();
    // Reset at each fill, or a refill would carry over the answer from the previous one.
    genericTriggerHeldBack = false;
    QStringList listed;
    const auto &registered = direction == 1 ? capabilities.publisher_protocols : capabilities.trigger_protocols;
    for (const auto &capability : registered) {
        const QString name = QString::fromStdString(capability.name);
        // A blank name makes an entry without a type; a generic long-connection trigger under a filter makes one
        // without a codec, which the filtered list would hide at once (its codec templates are offered instead).
        if (name.trimmed().isEmpty() || !capabilityMatchesDirection(capability, direction) || listed.contains(name))
            continue;
        if (hideUnavailable && direction == 0 && isGenericTrigger(capability)) {
            // Remembered so that validateSelection can tell a held-back type from a center that
            // registered none.
            genericTriggerHeldBack = true;
            continue;
        }
        listed << name;
        QString description = localizeBackendError(QString::fromStdString(capability.description), Awaited::Nothing);
        if (description.trimmed().isEmpty())
            description = uiText("中台已注册的协议类型");
        // These rows are always enabled, since being registered is what brought them here. The raw
        // registered name is stored as the type; the localized title is for display only.
        addCreationItem(capabilityList,
                        localizeBackendError(QString::fromStdString(capabilityTitle(capability)), Awaited::Nothing),
                        description, categoryDisplayName(QString::fromStdString(capability.category)), QString(), name,
                        protocolNameFromType(name), true);
    }
}

// Selects a row in both lists, not just the visible one, so a switch of tab finds a selection
// ready. The break leaves only the inner loop, and a list without an enabled row stays without a
// selection.
void ProtocolCreationDialog::selectFirstEnabled()
{
    for (QListWidget *list : {templateList, capabilityList}) {
        for (int i = 0; i < list->count(); ++i) {
            if (isEnabledItem(list->item(i))) {
                list->setCurrentRow(i);
                break;
            }
        }
    }
}

QListWidget *ProtocolCreationDialog::currentList() const
{
    return tabs->currentIndex() == 0 ? templateList : capabilityList;
}

QString ProtocolCreationDialog::protocolName() const { return nameEdit ? nameEdit->text().trimmed() : QString(); }

QString ProtocolCreationDialog::protocolType() const
{
    // An empty result means that no usable row is selected; validateSelection treats it that way.
    const QListWidgetItem *item = currentList()->currentItem();
    return isEnabledItem(item) ? item->data(kTypeRole).toString() : QString();
}

bool ProtocolCreationDialog::usesTemplate() const { return tabs->currentIndex() == 0; }

QString ProtocolCreationDialog::templateId() const
{
    if (!usesTemplate())
        return {};
    const QListWidgetItem *item = templateList->currentItem();
    return isEnabledItem(item) ? item->data(kTemplateIdRole).toString() : QString();
}

// Proposes a name without overwriting one the user typed. With "plc" in the draft, a row whose
// default is "plc" yields "plc_2"; choosing a row with the default "robot" then replaces it,
// because the field still equals lastAutoName. Had the user typed "line1", it would stay.
void ProtocolCreationDialog::applyDefaultName()
{
    const QListWidgetItem *item = currentList()->currentItem();
    if (!isEnabledItem(item))
        return;
    const QString candidate = uniqueProtocolName(draft, item->data(kDefaultNameRole).toString().trimmed(), direction);
    const QString typed = nameEdit->text().trimmed();
    if (typed.isEmpty() || typed == lastAutoName)
        nameEdit->setText(candidate);
    // Updated even when the typed name was kept, and only after the comparison above, which needs
    // the previous proposal.
    lastAutoName = candidate;
}

// Sets the hint and the create button together from one result. The checks run in order, so the
// user sees the first obstacle: no type, no name, then a name already in use.
void ProtocolCreationDialog::validateSelection()
{
    const QString type = protocolType();
    const QString name = protocolName();
    QString text;
    bool ok = false;
    if (type.isEmpty()) {
        // Counting rows is enough to point to the other tab, because each capability row is
        // selectable.
        if (tabs->currentIndex() == 0 && capabilityList->count() > 0)
            text = uiText("当前方向没有可用模板，请改用已注册协议。");
        else if (genericTriggerHeldBack && capabilityList->count() == 0)
            text = uiText("中台注册的长连接 TCP 需配合报文编解码，请从模板创建。");
        else
            text = uiText("当前方向没有中台已注册的协议类型。");
    } else if (name.isEmpty()) {
        // Tested before uniqueness, because uniqueProtocolName turns an empty name into "protocol"
        // and the user would be told that the name exists.
        text = uiText("请输入协议名称。");
    } else if (uniqueProtocolName(draft, name, direction) != name) {
        // uniqueProtocolName returns its input only when that is free: with "plc" taken it gives
        // "plc_2", which differs from the typed name.
        text = uiText("协议名称已存在，请换一个名称。");
    } else {
        // The two-argument form replaces both markers in one pass, so a name that itself contains
        // "%2" is left as typed.
        text = uiText("将创建“%1”，协议类型为 %2。").arg(name, type);
        ok = true;
    }
    selectionHint->setText(text);
    rq6protocols::setStyleRole(selectionHint, ok ? "bannerOk" : "bannerWarn");
    createButton->setEnabled(ok);
}

// Rebuilds the rows, since their texts were translated when they were made and the tree
// translation skips them. Selection, tab and typed name are kept across the rebuild.
void ProtocolCreationDialog::retranslate()
{
    const int tab = tabs->currentIndex();
    const QListWidgetItem *templateItem = templateList->currentItem();
    const QListWidgetItem *capabilityItem = capabilityList->currentItem();
    // The keys are copied out before the refill, because clear() deletes the items these pointers
    // refer to. They do not depend on the language, so they find the same rows again.
    const QString templateKey = templateItem ? templateItem->data(kTemplateIdRole).toString() : QString();
    const QString capabilityType = capabilityItem ? capabilityItem->data(kTypeRole).toString() : QString();
    // Keeps the name field untouched: without the blockers, reselecting rows would run
    // applyDefaultName and fill in a name the user had just erased.
    const QSignalBlocker blockTabs(tabs);
    const QSignalBlocker blockTemplates(templateList);
    const QSignalBlocker blockCapabilities(capabilityList);
    LanguageManager::retranslateTree(this);
    fillTemplateList();
    fillCapabilityList();
    // Gives a fallback selection first; the loops below move it to the remembered row where that
    // row exists.
    selectFirstEnabled();
    for (int i = 0; i < templateList->count(); ++i) {
        if (!templateKey.isEmpty() && templateList->item(i)->data(kTemplateIdRole).toString() == templateKey)
            templateList->setCurrentRow(i);
    }
    for (int i = 0; i < capabilityList->count(); ++i) {
        if (!capabilityType.isEmpty() && capabilityList->item(i)->data(kTypeRole).toString() == capabilityType)
            capabilityList->setCurrentRow(i);
    }
    // Refilled with their signals blocked: the selected rows are marked here.
    markSelectedRow(templateList);
    markSelectedRow(capabilityList);
    tabs->setCurrentIndex(tab);
    nameEdit->setPlaceholderText(uiText("请输入唯一名称"));
    intro->setText(uiText("为%1选择起点。模板包含常用默认参数；已注册协议用于从能力清单创建空白配置。")
                       .arg(directionDisplayName(direction)));
    // The blocked signals did not run it, and the hint still shows the old language.
    validateSelection();
}
