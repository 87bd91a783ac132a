// The options half of the protocol window's entry form: one row per registered option of the chosen transport and
// codec, and the advanced JSON for everything that has no row.
#include "protocols/ProtocolConfigDialog.h"

#include "app/i18n/BackendErrors.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/TextForms.h"
#include "protocols/ProtocolFormWidgets.h"
#include "protocols/ProtocolJson.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>

#include <set>

using namespace rq6protocols;
using namespace rq6protocols::formwidgets;
using nlohmann::json;

namespace {

// The key is part of the lookup because "raw" occurs under both wrap_mode and request_framing with
// different texts. The result is for display only; a choice without an entry is shown as it is.
// The text goes through uiText on each call, not when the table is built.
QString optionChoiceText(const QString &key, const QString &choice)
{
    static const std::map<std::pair<QString, QString>, const char *> texts = {
        {{"mode", "push"}, "push · 主动推送"},
        {{"mode", "serve"}, "serve · 服务监听"},
        {{"wrap_mode", "wrapped"}, "wrapped · 统一 JSON 封装"},
        {{"wrap_mode", "raw"}, "raw · 原始算法结果"},
        {{"alg_result_send_mode", "change"}, "change · 变化时发送"},
        {{"alg_result_send_mode", "continuous"}, "continuous · 持续发送"},
        {{"request_framing", "raw"}, "raw · 单次读取成帧"},
        {{"request_framing", "delimiter"}, "delimiter · 分隔符成帧"},
        {{"coordinate_system", "right_hand"}, "right_hand · 右手坐标系"},
        {{"coordinate_system", "left_hand"}, "left_hand · 左手坐标系"},
    };
    auto found = texts.find({key, choice});
    return found != texts.end() ? uiText(found->second) : choice;
}

// These three expect a kind that is already trimmed and lower-case, as buildOptionForm prepares
// it.
bool isIntegerKind(const QString &kind) { return kind == QLatin1String("int") || kind == QLatin1String("integer"); }
bool isDoubleKind(const QString &kind) { return kind == QLatin1String("double") || kind == QLatin1String("number"); }
bool isBoolKind(const QString &kind) { return kind == QLatin1String("bool") || kind == QLatin1String("boolean"); }

// integerLow and integerHigh repeat the limits of integerRange in ProtocolOptionField.cpp. A spin
// box clamps what it is given, so a narrower range here would silently change a stored value that
// the type check accepts. All limits fit a 32-bit int, which QSpinBox needs.
int integerLow(const QString &key)
{
    if (key == QLatin1String("slot_count") || key == QLatin1String("max_http_body_bytes"))
        return 1;
    if (key == QLatin1String("template_width"))
        return 0;
    return -1000000000;
}

int integerHigh(const QString &key)
{
    if (key == QLatin1String("slot_count"))
        return 6;
    if (key == QLatin1String("template_width"))
        return 1024;
    if (key == QLatin1String("max_http_body_bytes"))
        return 1048576;
    return 1000000000;
}

} // namespace

// Gives one option's current value as text, looking first at a ticked row, then at the advanced
// JSON, then at the fallback. It only reads the form, so advanced JSON that does not parse gives
// the fallback without a banner.
QString ProtocolConfigDialog::formOptionValue(const std::string &key, const QString &fallback) const
{
    const QString wanted = QString::fromStdString(key);
    for (const auto &row : optionRows) {
        // An unticked row does not count as a value, even though its disabled editor shows one.
        if (row.field.key != wanted || !row.use || !row.use->isChecked())
            continue;
        if (auto *combo = qobject_cast<QComboBox *>(row.editor))
            return comboValue(combo);
        if (auto *line = qobject_cast<QLineEdit *>(row.editor))
            return line->text().trimmed();
        if (auto *check = qobject_cast<QCheckBox *>(row.editor))
            return check->isChecked() ? QStringLiteral("true") : QStringLiteral("false");
        if (auto *spin = qobject_cast<QSpinBox *>(row.editor))
            return QString::number(spin->value());
        // Six significant digits shorten large values: 1234567 becomes "1.23457e+06". This text is
        // no source for saving; collectOptions stores the number itself.
        if (auto *spin = qobject_cast<QDoubleSpinBox *>(row.editor))
            return QString::number(spin->value(), 'g', 6);
    }
    json extra;
    if (parseProtocolJson(extraOptions->toPlainText().trimmed().toStdString(), extra) && extra.is_object() &&
        extra.contains(key))
        return jsonDisplayText(extra[key]);
    return fallback;
}

bool ProtocolConfigDialog::parseJsonObjectText(const QString &text, json &value, const QString &fieldName)
{
    // Parsing into a local keeps `value` unchanged when the text is invalid or is an array, a
    // number or another non-object.
    json parsed;
    if (!parseProtocolJson(text.trimmed().toStdString(), parsed) || !parsed.is_object()) {
        showBanner(uiText("%1 必须是 JSON 对象").arg(fieldName), false);
        return false;
    }
    value = std::move(parsed);
    return true;
}

// Merges the advanced JSON and the ticked rows into one object. `options` is assigned only at the
// end, so a refused form leaves the caller's value as it was.
bool ProtocolConfigDialog::collectOptions(json &options)
{
    json result = json::object();
    const QString text = extraOptions->toPlainText().trimmed();
    // An empty advanced text is allowed and means no extra options, whereas the parser alone would
    // reject it as invalid JSON.
    if (!text.isEmpty() && !parseJsonObjectText(text, result, uiText("高级 Options JSON")))
        return false;
    for (const auto &row : optionRows) {
        const std::string key = row.field.key.toStdString();
        // This comes before the tick test, so a key typed into the advanced JSON is refused even
        // when its row is unticked; otherwise one option would have two places to edit it. Rows
        // cannot collide with each other here, because registeredOptionFields drops repeated keys.
        if (result.contains(key)) {
            showBanner(uiText("高级 Options JSON 不应重复已注册字段：%1").arg(row.field.key), false);
            return false;
        }
        // An unticked option is left out altogether instead of being written with its default.
        if (!row.use || !row.use->isChecked())
            continue;
        // The editor's class decides the JSON type: a combo or line edit gives a string, a check
        // box a boolean and the spin boxes numbers. The line edit's text is stored as typed, while
        // formOptionValue trims it.
        if (auto *combo = qobject_cast<QComboBox *>(row.editor))
            result[key] = comboValue(combo).toStdString();
        else if (auto *check = qobject_cast<QCheckBox *>(row.editor))
            result[key] = check->isChecked();
        else if (auto *spin = qobject_cast<QSpinBox *>(row.editor))
            result[key] = spin->value();
        else if (auto *spin = qobject_cast<QDoubleSpinBox *>(row.editor))
            result[key] = spin->value();
        else if (auto *line = qobject_cast<QLineEdit *>(row.editor))
            result[key] = line->text().toStdString();
    }
    options = std::move(result);
    return true;
}

void ProtocolConfigDialog::clearOptionRows()
{
    // The rows hold plain pointers to widgets that removeRow deletes, so they are dropped first.
    // The remaining form rows move up after each removal, which is why index 0 is removed until
    // none is left.
    optionRows.clear();
    while (optionRowsForm->rowCount() > 0)
        optionRowsForm->removeRow(0);
}

// Collects the fields in the order transport, codec, request framing, and keeps the first one of
// each key. The direction comes from selectedDirection, so a caller that asks for the other list
// has to set it beforehand.
std::vector<ProtocolOptionField> ProtocolConfigDialog::registeredOptionFields(const QString &transportText,
                                                                              const QString &codecText) const
{
    const auto view = capabilities();
    const QString transport = normalizeTransportType(transportText);
    const QString codec = normalizeCodecType(codecText);
    const bool trigger = selectedDirection == 0;
    std::vector<algPlatform::GrpcTypes::ProtocolConfigFieldInfo> infos;
    const auto *capability = view.findTransportCapability(transport, selectedDirection);
    // A capability without fields counts like a missing one: the built-in list of the transport is
    // used, so the form still gets its rows. The codec lookup below works the same way.
    infos = capability && !capability->fields.empty() ? capability->fields : transportOptionFields(transport);
    // Only triggers add codec fields; an empty codec and "default" add none.
    if (trigger && !codec.isEmpty() && codec != QLatin1String("default")) {
        const auto *codecCapability = view.findCodecCapability(codec);
        const auto codecInfos = codecCapability && !codecCapability->fields.empty() ? codecCapability->fields
                                                                                    : codecOptionFields(codec);
        infos.insert(infos.end(), codecInfos.begin(), codecInfos.end());
        if (isBusinessCodec(codec)) {
            // Appended last on purpose: if the transport or codec already has a request_framing
            // field, the duplicate check below keeps that one and drops this.
            algPlatform::GrpcTypes::ProtocolConfigFieldInfo framing;
            framing.key = "request_framing";
            framing.label = "请求成帧";
            framing.type = "string";
            framing.default_value = "raw";
            framing.help = "raw=按单次读取成帧 / delimiter=按分隔符成帧";
            infos.push_back(framing);
        }
    }
    std::vector<ProtocolOptionField> fields;
    std::set<std::string> seen;
    const bool modbus = transport == QLatin1String("modbus") || transport == QLatin1String("legacy_modbus");
    for (const auto &info : infos) {
        // insert reports false for a key already seen, so a transport field wins over a codec
        // field of the same key. Fields without a key are skipped, as no option could be stored
        // under them.
        if (info.key.empty() || !seen.insert(info.key).second)
            continue;
        if (trigger && (info.key == "codec_type" || info.key == "algorithm_type"))
            continue; // they have their own combos
        if (modbus && info.key == "modbus_port")
            continue; // edited as the endpoint port
        fields.push_back(optionFieldFromInfo(info));
    }
    return fields;
}

// Rebuilds the rows for a transport and codec, sets the hint, and puts what has no row into the
// advanced JSON. Rows and advanced JSON complement each other, which is what lets collectOptions
// join them again without loss.
void ProtocolConfigDialog::buildOptionForm(const QString &transport, const QString &codec, const json &options)
{
    clearOptionRows();
    currentTransport = transport;
    currentCodec = codec;
    const auto fields = registeredOptionFields(transport, codec);
    int wrongType = 0;
    std::set<std::string> handled;
    const bool isObject = options.is_object();
    for (const auto &field : fields) {
        const std::string key = field.key.toStdString();
        const bool present = isObject && options.contains(key);
        // A value that its control could not hold gets no row and does not enter `handled`, so it
        // reappears untouched in the advanced JSON. Showing it in a control would replace it on
        // the next save.
        if (present && !optionValueFitsRow(options[key], field)) {
            ++wrongType;
            continue;
        }
        // A stored key or a required field starts ticked. Any other row shows its default merely
        // as a preview, which is not saved until the box is ticked.
        const bool use = field.required || present;
        const json value = present ? options[key] : field.defaultValue;
        auto *row = new QWidget(optionsCard);
        row->setObjectName(QStringLiteral("protocolOptionRow_%1").arg(field.key));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        auto *useBox = new QCheckBox(uiText("使用"), row);
        useBox->setObjectName(QStringLiteral("protocolOptionUse_%1").arg(field.key));
        useBox->setChecked(use);
        // A required field cannot be unticked, because collectOptions would then leave it out.
        useBox->setEnabled(!field.required);
        QWidget *editor = nullptr;
        const QString kind = field.type.trimmed().toLower();
        if (!field.choices.isEmpty()) {
            auto *combo = new QComboBox(row);
            for (const QString &choice : field.choices)
                combo->addItem(optionChoiceText(field.key, choice), choice);
            const QString current = value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
            // A stored value outside the fixed choices gets its own item. The remark is only in
            // the item's text, while its data holds the bare value.
            if (!current.isEmpty() && combo->findData(current) < 0)
                combo->addItem(current + uiText("（保留的自定义值）"), current);
            selectComboValue(combo, current);
            fitComboPopup(combo);
            // As with the other editors below, the signal is connected after the value is set, so
            // that filling the form does not count as an edit by the user.
            connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ProtocolConfigDialog::markOptionEdit);
            editor = combo;
        } else if (isBoolKind(kind)) {
            auto *check = new QCheckBox(uiText("开启"), row);
            // Comparing JSON values cannot throw, unlike get<bool> on a value of another type.
            check->setChecked(value == json(true));
            connect(check, &QCheckBox::toggled, this, &ProtocolConfigDialog::markOptionEdit);
            editor = check;
        } else if (isIntegerKind(kind)) {
            auto *spin = new QSpinBox(row);
            // The range must come before the value: a new QSpinBox spans 0 to 99 and would clamp
            // 8080 to 99.
            spin->setRange(integerLow(field.key), integerHigh(field.key));
            // A default that could not be read as an integer is still a JSON string here, and
            // shows as 0.
            spin->setValue(value.is_number_integer() || value.is_number_unsigned() ? intFromJson(value, 0) : 0);
            connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this, &ProtocolConfigDialog::markOptionEdit);
            editor = spin;
        } else if (isDoubleKind(kind)) {
            auto *spin = new QDoubleSpinBox(row);
            // Decimals and range come before the value, since QDoubleSpinBox rounds to its
            // decimals, two unless set, and would turn 0.001 into 0.
            spin->setDecimals(kOptionDoubleDecimals);
            spin->setRange(-1e12, 1e12);
            spin->setValue(value.is_number() ? value.get<double>() : 0.0);
            connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                    &ProtocolConfigDialog::markOptionEdit);
            editor = spin;
        } else {
            auto *line = new QLineEdit(row);
            line->setMaxLength(kLineEditMaxLength);
            line->setText(value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString());
            connect(line, &QLineEdit::textChanged, this, &ProtocolConfigDialog::markOptionEdit);
            editor = line;
        }
        editor->setEnabled(use);
        editor->setObjectName(QStringLiteral("protocolOptionEditor_%1").arg(field.key));
        if (!field.help.isEmpty()) {
            // Help and label are registered source texts, so they are translated when shown, while
            // the field keeps the original.
            const QString tip = localizeBackendError(field.help, Awaited::Nothing);
            row->setToolTip(tip);
            editor->setToolTip(tip);
        }
        layout->addWidget(useBox);
        layout->addWidget(editor, 1);
        // The box and the captured editor are children of the same row widget and are deleted with
        // it, so the pointer is not used for a later set of rows.
        connect(useBox, &QCheckBox::toggled, this, [this, editor](bool on) {
            editor->setEnabled(on);
            markOptionEdit();
            updateOptionVisibility();
        });
        QString label = field.label.isEmpty() ? field.key : localizeBackendError(field.label, Awaited::Nothing);
        if (field.required)
            label += QStringLiteral(" *");
        optionRowsForm->addRow(label, row);
        optionRows.push_back({field, useBox, editor, row});
        // Marks the key as owned by a row; the advanced JSON below is built from this set.
        handled.insert(key);
    }
    if (!isObject) {
        optionsHint->setText(uiText("当前 Options 不是 JSON 对象。原值已保留，请在完整 JSON 中修复后再保存。"));
        repolish(optionsHint, "bannerWarn");
    } else if (wrongType > 0) {
        optionsHint->setText(translatePlural(
            QStringLiteral("有 %n 个已注册字段类型不正确，已原样保留在高级 JSON；修复前不会被控件改写。"), wrongType));
        repolish(optionsHint, "bannerWarn");
    } else if (fields.empty()) {
        optionsHint->setText(uiText("该协议没有注册可视化字段；自定义参数会完整保留在高级 JSON 中。"));
        repolish(optionsHint, "faint");
    } else {
        optionsHint->setText(uiText(
            "传输参数与编解码参数已分层组合；可选项默认不写入，勾选“使用”后才保存。切换类型时会保留本次会话草稿。"));
        repolish(optionsHint, "faint");
    }
    // Options that are not an object are shown whole, so the text still holds the original value.
    json extra = options;
    if (isObject) {
        std::set<std::string> further;
        // For triggers these two keys have combos outside the rows, so they are kept out of the
        // advanced JSON as well.
        if (selectedDirection == 0)
            further = {"codec_type", "algorithm_type"};
        // Only fields that got a row are passed on, not all of `fields`. Otherwise a value refused
        // above for its type would be missing from both the rows and the advanced JSON.
        std::vector<ProtocolOptionField> handledFields;
        for (const auto &field : fields) {
            if (handled.count(field.key.toStdString()))
                handledFields.push_back(field);
        }
        extra = optionsOutsideSchema(options, handledFields, further);
    }
    {
        // Blocks textChanged while the text is set by code, so that it is not taken for typing.
        // The inner scope ends the block before updateOptionVisibility runs.
        const QSignalBlocker blocker(extraOptions);
        extraOptions->setPlainText(QString::fromStdString(draftJsonText(extra)));
    }
    // Runs last, when both the rows and the advanced JSON hold the new values that formOptionValue
    // reads.
    updateOptionVisibility();
}

