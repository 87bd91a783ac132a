/*
 * Lists and edits the named templates of a parameter document held in memory.
 * softpackWorkingDocument parses the text and makes sure `templates` is an object; the edit
 * functions then change that document in place and report the outcome as a SoftpackEdit. A refused
 * edit leaves the existing templates and `active_template` as they were, though a malformed
 * `templates` may already have been replaced by an empty object.
 */
#include "pages/docking/SoftpackTemplates.h"

namespace rq6ui {

namespace {

// Repairs on the way: a document or a `templates` of another type is replaced by an empty object,
// and what it held is lost. The reference points into the document and must not outlive it.
SkidlensJson &templatesOf(SkidlensJson &document) {
    if (!document.is_object()) document = SkidlensJson::object();
    SkidlensJson &templates = document["templates"];
    if (!templates.is_object()) templates = SkidlensJson::object();
    return templates;
}

std::string activeName(const SkidlensJson &document) {
    auto it = document.find("active_template");
    return it != document.end() && it->is_string() ? it->get<std::string>() : std::string();
}

QString wholeNumber(double v) { return QString::number(v, 'f', 0); }

} // namespace

SkidlensJson softpackWorkingDocument(std::string_view currentParams) {
    SkidlensJson document = parseSkidlensDocument(currentParams);
    templatesOf(document);
    return document;
}

int softpackCount(const SkidlensJson &document) {
    auto it = document.find("templates");
    return it != document.end() && it->is_object() ? static_cast<int>(it->size()) : 0;
}

QVector<SoftpackRow> softpackRows(const SkidlensJson &document) {
    QVector<SoftpackRow> rows;
    auto templates = document.find("templates");
    if (templates == document.end() || !templates->is_object()) return rows;
    const std::string active = activeName(document);
    for (auto it = templates->begin(); it != templates->end(); ++it) {
        SoftpackRow row;
        row.name = QString::fromStdString(it.key());
        row.active = it.key() == active;
        row.standardSize = QStringLiteral("—");
        row.layerHeight = wholeNumber(0);
        if (it->is_object()) {
            auto size = it->find("standard_size");
            // The array holds the width first and the length second, while the row shows the
            // length first: [400, 600] reads "600 × 400". An element that is no number counts as
            // 0; a shorter array leaves the dash.
            if (size != it->end() && size->is_array() && size->size() >= 2) {
                const auto value = [](const SkidlensJson &v) { return v.is_number() ? v.get<double>() : 0.0; };
                row.standardSize =
                    QStringLiteral("%1 × %2").arg(wholeNumber(value((*size)[1])), wholeNumber(value((*size)[0])));
            }
            // `level_height` wins; `layer_height` is read only when the first is missing or no
            // number. With neither, the 0 set above stays.
            for (const char *key : {"level_height", "layer_height"}) {
                auto height = it->find(key);
                if (height != it->end() && height->is_number()) {
                    row.layerHeight = wholeNumber(height->get<double>());
                    break;
                }
            }
        }
        rows << row;
    }
    return rows;
}

SoftpackEdit addSoftpack(SkidlensJson &document, const QString &typed) {
    const std::string name = typed.trimmed().toStdString();
    if (name.empty()) return SoftpackEdit::EmptyName;
    SkidlensJson &templates = templatesOf(document);
    if (templates.contains(name)) return SoftpackEdit::Exists;
    const std::string active = activeName(document);
    // An active name without a template takes the default branch: templates[active] would insert a
    // null entry under that name.
    if (!active.empty() && templates.contains(active)) {
        const SkidlensJson copy = templates[active];
        templates[name] = copy;
    } else {
        templates[name] = {{"key_word", "bag"}, {"level_height", 0.0}, {"standard_size", SkidlensJson::array({0, 0})}};
    }
    document["active_template"] = name;
    return SoftpackEdit::Done;
}

QString softpackCopySource(const SkidlensJson &document, const QString &selected) {
    return selected.isEmpty() ? QString::fromStdString(activeName(document)) : selected;
}

SoftpackEdit copySoftpack(SkidlensJson &document, const QString &source, const QString &typed) {
    SkidlensJson &templates = templatesOf(document);
    const std::string from = source.toStdString();
    // The source is checked before the typed name, so a missing source is reported even when the
    // name is empty too. The lookup takes the name as given; softpackCopySource is what turns an
    // empty selection into the active name.
    if (from.empty() || !templates.contains(from)) return SoftpackEdit::NoSource;
    const std::string name = typed.trimmed().toStdString();
    if (name.empty()) return SoftpackEdit::EmptyName;
    if (templates.contains(name)) return SoftpackEdit::Exists;
    const SkidlensJson copy = templates[from];
    templates[name] = copy;
    document["active_template"] = name;
    return SoftpackEdit::Done;
}

SoftpackEdit setCurrentSoftpack(SkidlensJson &document, const QString &selected) {
    SkidlensJson &templates = templatesOf(document);
    const std::string name = selected.toStdString();
    if (name.empty() || !templates.contains(name)) return SoftpackEdit::NotSelected;
    document["active_template"] = name;
    return SoftpackEdit::Done;
}

SoftpackEdit deleteSoftpack(SkidlensJson &document, const QString &selected) {
    SkidlensJson &templates = templatesOf(document);
    const std::string name = selected.toStdString();
    if (name.empty() || !templates.contains(name)) return SoftpackEdit::NotSelected;
    if (templates.size() == 1) return SoftpackEdit::LastOne;
    const bool wasActive = activeName(document) == name;
    templates.erase(name);
    // The LastOne check guarantees a remaining entry, so begin() is valid. It is the lowest key in
    // byte order: deleting the active "a" from "a", "b", "c" activates "b".
    if (wasActive) document["active_template"] = templates.begin().key();
    return SoftpackEdit::Done;
}

} // namespace rq6ui
