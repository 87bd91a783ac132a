/*
 * Turns a JSON schema and a JSON parameter document into a form of editors and writes the user's
 * changes back into that document. Both setters store their parsed input and call rebuild(), which
 * asks layoutParamForm for the rows and creates one editor for each. A change in an editor goes
 * through onEditorChanged(), which marks the row as touched, lets collectInto() merge the editors
 * into the document and then emits jsonEdited. Rows, editors and touched flags live in State as
 * parallel vectors, so rebuild() replaces all three together.
 */
#include "params/AlgorithmParamTreeWidget.h"

#include "app/i18n/LanguageManager.h"
#include "app/widgets/Rq6ToggleSwitch.h"
#include "live/ResultReaders.h"
#include "params/ParamFormModel.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

using rq6ui::ParamEditorKind;
using rq6ui::ParamRowSpec;
using nlohmann::json;

namespace {

using ::uiText;
QString uiText(const QString &source) { return LanguageManager::translate(source); }

// The selectors with # match the object names set in the constructor; renaming a widget there
// silently drops its style.
const char kSheet[] =
    "QWidget#algorithmParameterEditor{background:#171b22;border:1px solid #334055;border-radius:4px;}"
    "QLabel{color:#d7dee8;}QLabel#paramHeader{color:#9ecbff;font-weight:bold;padding:2px 0;}"
    "QLabel#paramEmpty{color:#8aa0bd;font-size:12px;padding:6px 2px;}QCheckBox{color:#d7dee8;}"
    "QSpinBox,QDoubleSpinBox,QLineEdit,QComboBox{background:#10141b;color:#e6edf7;border:1px solid #334055;"
    "border-radius:3px;padding:3px 6px;min-height:20px;}"
    "QSpinBox:focus,QDoubleSpinBox:focus,QLineEdit:focus,QComboBox:focus{border:1px solid #2d5f8f;}"
    "QComboBox QAbstractItemView{background:#10141b;color:#e6edf7;selection-background-color:#253b55;}";

} // namespace

struct AlgorithmParamTreeWidget::State {
    json schema = json::object();
    json params = json::object();
    // The raw text of the last schema, kept only so that setSchemaJson can recognise an identical
    // one.
    std::string schemaText;
    // Kept untranslated: rebuild() translates it each time, so a language change gives the right
    // header.
    QString title;
    // Entry i of specs, editors and touched belongs to the same row; collectInto() indexes all
    // three with one i and casts the editor by the kind in specs.
    std::vector<ParamRowSpec> specs;
    std::vector<QWidget *> editors;
    std::vector<bool> touched;
    // True while rebuild() runs, so that a signal from an editor being removed or created neither
    // changes the document nor emits.
    bool rebuilding = false;
};

AlgorithmParamTreeWidget::AlgorithmParamTreeWidget(QWidget *parent) : QWidget(parent), state(std::make_unique<State>()) {
    setObjectName(QStringLiteral("algorithmParameterEditor"));
    // Without this attribute a QWidget subclass does not paint the background and border that the
    // style sheet gives it.
    setAttribute(Qt::WA_StyledBackground, true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(6);
    header = new QLabel(this);
    header->setObjectName(QStringLiteral("paramHeader"));
    // The schema's title comes from the center: shown as it stands, never as markup.
    header->setTextFormat(Qt::PlainText);
    layout->addWidget(header);
    auto *container = new QWidget(this);
    form = new QFormLayout(container);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(8);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    layout->addWidget(container);
    emptyHint = new QLabel(uiText(QStringLiteral("无可视化参数，请在上方 JSON 中直接编辑/下发")), this);
    emptyHint->setObjectName(QStringLiteral("paramEmpty"));
    emptyHint->setWordWrap(true);
    layout->addWidget(emptyHint);
    layout->addStretch();
    setStyleSheet(QLatin1String(kSheet));

    // The editors are read back before they are rebuilt, because rebuild() fills the new ones from
    // the document and not from the old widgets. With `this` as context the connection ends with
    // the widget.
    connect(&LanguageManager::instance(), &LanguageManager::languageChanged, this, [this] {
        collectInto();
        rebuild();
    });
    // Comes last, as rebuild() uses the header, the form and the empty hint created above.
    rebuild();
}

// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares that type.
AlgorithmParamTreeWidget::~AlgorithmParamTreeWidget() = default;

// A text that parses to anything but an object counts as an empty schema. The current parameters
// stay and are laid out again under the new schema.
void AlgorithmParamTreeWidget::setSchemaJson(const std::string &schemaJson) {
    if (schemaJson == state->schemaText) return;
    state->schemaText = schemaJson;
    json parsed = rq6ui::parseFormJson(schemaJson);
    state->schema = parsed.is_object() ? std::move(parsed) : json::object();
    const auto title = state->schema.find("title");
    state->title = title != state->schema.end() && title->is_string() ? QString::fromStdString(title->get<std::string>())
                                                                      : QString();
    rebuild();
}

// A text that cannot be parsed leaves the old document in place, while valid JSON of another type,
// such as an array, resets it to the empty object. The form is rebuilt in both cases, which also
// clears the touched flags.
void AlgorithmParamTreeWidget::setParamsJson(const std::string &paramsJson) {
    json parsed = rq6ui::parseFormJson(paramsJson);
    if (!parsed.is_discarded()) state->params = parsed.is_object() ? std::move(parsed) : json::object();
    rebuild();
}

QString AlgorithmParamTreeWidget::paramsJson() const {
    // Characters beyond ASCII are written as they are. Invalid UTF-8 is replaced in the output,
    // where the default handler would throw.
    return QString::fromStdString(state->params.dump(2, ' ', false, json::error_handler_t::replace));
}

// Discards every editor and makes new ones from the schema and the document. Each editor gets its
// value before its signal is connected, so filling the form does not count as a user change.
// removeRow also deletes the widgets of the row, so pointers to old editors must not be kept
// beyond this point.
void AlgorithmParamTreeWidget::rebuild() {
    State &s = *state;
    s.rebuilding = true;
    s.specs.clear();
    s.editors.clear();
    s.touched.clear();
    while (form->rowCount() > 0) form->removeRow(0);
    header->setText(uiText(s.title.isEmpty() ? QStringLiteral("算法参数") : s.title));

    rq6ui::ParamFormLayout layout = rq6ui::layoutParamForm(s.schema, s.params);
    QWidget *parent = form->parentWidget();
    for (std::size_t i = 0; i < layout.rows.size(); ++i) {
        const ParamRowSpec &row = layout.rows[i];
        // The section title goes directly above the first extension row; an index that matches no
        // row adds no title.
        if (int(i) == layout.extensionSectionAt) {
            auto *section = new QLabel(uiText(QStringLiteral("自定义扩展字段")), parent);
            section->setStyleSheet(QStringLiteral("color:#9ecbff;font-weight:bold;padding:4px 0 0 0;"));
            form->addRow(section);
        }
        auto *label = new QLabel(uiText(row.labelText), parent);
        label->setTextFormat(Qt::PlainText);
        QWidget *editor = nullptr;
        switch (row.kind) {
        case ParamEditorKind::Toggle: {
            auto *toggle = new rq6ui::Rq6ToggleSwitch(parent);
            toggle->setChecked(row.checked);
            connect(toggle, &QCheckBox::toggled, this, [this, toggle] { onEditorChanged(toggle); });
            editor = toggle;
            break;
        }
        case ParamEditorKind::Integer: {
            auto *spin = new QSpinBox(parent);
            // The range comes before the value, since a spin box clamps to its current range: with
            // the default 0 to 99, a value of 150 would become 99.
            spin->setRange(int(row.minimum), int(row.maximum));
            spin->setValue(int(row.number));
            // The default policy of a spin box lets the wheel give it focus; with StrongFocus it
            // stays unfocused, so eventFilter() can pass the wheel on to the page.
            spin->setFocusPolicy(Qt::StrongFocus);
            connect(spin, qOverload<int>(&QSpinBox::valueChanged), this, [this, spin] { onEditorChanged(spin); });
            editor = spin;
            break;
        }
        case ParamEditorKind::Number: {
            auto *spin = new QDoubleSpinBox(parent);
            // Decimals come first because the box rounds its range and value to them: with the
            // default of two, 0.001 would turn into 0.
            spin->setDecimals(row.decimals);
            spin->setRange(row.minimum, row.maximum);
            spin->setSingleStep(row.step);
            spin->setValue(row.number);
            spin->setFocusPolicy(Qt::StrongFocus);
            connect(spin, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this, spin] { onEditorChanged(spin); });
            editor = spin;
            break;
        }
        case ParamEditorKind::Choice: {
            auto *combo = new QComboBox(parent);
            for (const auto &[title, value] : row.choices) {
                // Items are added in the order of row.choices, and collectInto() uses the item's
                // index to look up choiceValues, so the combo must not be sorted or filtered.
                combo->addItem(uiText(title), value);
                combo->setItemData(combo->count() - 1, title, Qt::UserRole + 1);
            }
            combo->setCurrentIndex(row.choices.empty() ? -1 : row.choice);
            connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this, [this, combo] { onEditorChanged(combo); });
            editor = combo;
            break;
        }
        case ParamEditorKind::Text: {
            auto *line = new QLineEdit(row.text, parent);
            // editingFinished comes on Return or when focus leaves, so a half-typed text is not
            // emitted with each key.
            connect(line, &QLineEdit::editingFinished, this, [this, line] { onEditorChanged(line); });
            editor = line;
            break;
        }
        case ParamEditorKind::Complex: {
            auto *note = new QLabel(uiText(QStringLiteral("（复杂字段，请用上方 JSON 编辑）")), parent);
            note->setStyleSheet(QStringLiteral("color:#8aa0bd;font-size:11px;"));
            editor = note;
            break;
        }
        }
        if (row.kind == ParamEditorKind::Integer || row.kind == ParamEditorKind::Number ||
            row.kind == ParamEditorKind::Choice)
            watchWheel(editor);
        if (!row.toolTip.isEmpty()) editor->setToolTip(row.toolTip);
        label->setBuddy(editor);
        form->addRow(label, editor);
        s.editors.push_back(editor);
    }
    // The rows are moved out only after the loop, because `row` refers into layout.rows until
    // then.
    s.specs = std::move(layout.rows);
    s.touched.assign(s.specs.size(), false);
    emptyHint->setVisible(s.specs.empty());
    s.rebuilding = false;
}

void AlgorithmParamTreeWidget::watchWheel(QWidget *editor) { editor->installEventFilter(this); }

// Reads every editor by its row's kind and hands the values with the touched flags to
// collectParamForm, whose result replaces the document. A complex row, or a choice with no valid
// index, leaves its value unset. The casts rely on rebuild() having created the matching widget
// for each kind.
void AlgorithmParamTreeWidget::collectInto() {
    State &s = *state;
    std::vector<rq6ui::ParamRowValue> values(s.specs.size());
    for (std::size_t i = 0; i < s.specs.size(); ++i) {
        values[i].touched = s.touched[i];
        QWidget *editor = s.editors[i];
        switch (s.specs[i].kind) {
        case ParamEditorKind::Toggle: values[i].value = static_cast<QCheckBox *>(editor)->isChecked(); break;
        case ParamEditorKind::Integer: values[i].value = static_cast<QSpinBox *>(editor)->value(); break;
        case ParamEditorKind::Number: values[i].value = static_cast<QDoubleSpinBox *>(editor)->value(); break;
        case ParamEditorKind::Choice: {
            const int index = static_cast<QComboBox *>(editor)->currentIndex();
            if (index >= 0 && std::size_t(index) < s.specs[i].choiceValues.size())
                values[i].value = s.specs[i].choiceValues[std::size_t(index)];
            break;
        }
        case ParamEditorKind::Text: values[i].value = static_cast<QLineEdit *>(editor)->text().toStdString(); break;
        case ParamEditorKind::Complex: break;
        }
    }
    s.params = rq6ui::collectParamForm(std::move(s.params), s.specs, values);
}

void AlgorithmParamTreeWidget::onEditorChanged(QWidget *editor) {
    State &s = *state;
    if (s.rebuilding) return;
    const auto it = std::find(s.editors.begin(), s.editors.end(), editor);
    // The flag stays set until the next rebuild, so later collections still report this row as
    // touched.
    if (it != s.editors.end()) s.touched[std::size_t(it - s.editors.begin())] = true;
    collectInto();
    emit jsonEdited(paramsJson());
}

bool AlgorithmParamTreeWidget::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Wheel) {
        auto *widget = qobject_cast<QWidget *>(watched);
        auto *combo = qobject_cast<QComboBox *>(watched);
        // A combo whose list is open keeps its wheel events, even when the focus is in the list
        // and not in the combo itself.
        const bool guarded = widget && !widget->hasFocus() && (!combo || !combo->view()->isVisible());
        if (guarded) {
            // Turning the wheel over the form scrolls the page; values change only in a focused editor.
            for (QWidget *up = widget->parentWidget(); up; up = up->parentWidget()) {
                // The nearest scroll area among the parents gets the event, and returning true
                // keeps the editor from handling it too.
                if (auto *area = qobject_cast<QAbstractScrollArea *>(up)) {
                    QCoreApplication::sendEvent(area->viewport(), event);
                    return true;
                }
            }
            // Without a scroll area above, the editor still does not see the event; marked as
            // ignored, it can travel on to the parent widget.
            event->ignore();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
