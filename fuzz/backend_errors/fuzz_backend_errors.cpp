// Failure texts of centers and of the calibration library, shown in every language the program ships. Whatever the
// text, the localizer answers with a text that is empty only for an empty one, handing the translation no more than
// a bounded number of passes over it; a text that no template, known text or explanation fits comes back as it came;
// and a template filled with any values (values holding "%1" included) reads back as the template's translation
// with every value in its own marker's place and nowhere else.
//
// Input: the text as UTF-8. When it holds the unit separator 0x1f it is also read as a template and its values: the
// first field names the template (a template's own text, or any other text that picks one by its hash), the further
// fields are the values of markers %1, %2, ...
#include "app/i18n/BackendErrors.h"
#include "app/i18n/TranslationCatalog.h"

#include "fuzz/FuzzCheck.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace {

struct Shipped {
    TranslationCatalog catalog;
    QStringList languages;
    QStringList templates = backendErrorTemplates();

    Shipped() {
        catalog.registerBuiltInLanguages();
        catalog.loadLanguageDirectory(QStringLiteral(RQ6_SHIPPED_I18N_DIR));
        catalog.buildAliasTable();
        for (const LanguageInfo &language : catalog.languages()) languages << language.code;
        FUZZ_CHECK(languages.size() >= 4 && !templates.isEmpty());
    }
};

// The marker number at `at` ("%1".."%9"), or 0.
int markerAt(const QString &text, int at) {
    if (text.at(at) != QLatin1Char('%') || at + 1 >= text.size()) return 0;
    const int digit = text.at(at + 1).digitValue();
    return digit >= 1 && digit <= 9 && text.at(at + 1).unicode() < 128 ? digit : 0;
}

// `pattern` with each marker up to `markers` replaced by its value (missing values are empty), in one pass.
QString filled(const QString &pattern, const QStringList &values, int markers) {
    QString out;
    for (int i = 0; i < pattern.size(); ++i) {
        const int number = markerAt(pattern, i);
        if (number == 0 || number > markers) {
            out += pattern.at(i);
            continue;
        }
        out += values.value(number - 1);
        ++i;
    }
    return out;
}

struct TemplateShape {
    QStringList pieces; // the fixed texts around the markers
    QList<int> numbers; // the markers in the order they stand
    int markers = 0;    // the highest marker number
};

TemplateShape shapeOf(const QString &templateText) {
    TemplateShape shape;
    int from = 0;
    for (int i = 0; i < templateText.size(); ++i) {
        const int number = markerAt(templateText, i);
        if (number == 0) continue;
        shape.pieces << templateText.mid(from, i - from);
        shape.numbers << number;
        shape.markers = qMax(shape.markers, number);
        from = ++i + 1;
    }
    shape.pieces << templateText.mid(from);
    return shape;
}

// Whether a reader that ends each value at the first occurrence of the fixed text after it gets `values` back: no
// value holds, or runs into, the fixed text that follows it.
bool readsBack(const TemplateShape &shape, const QStringList &values) {
    for (int m = 0; m + 1 < shape.numbers.size(); ++m) {
        const QString value = values.value(shape.numbers.at(m) - 1);
        const QString &next = shape.pieces.at(m + 1);
        if ((value + next).indexOf(next) != value.size()) return false;
    }
    return true;
}

// A missed deadline, an unreachable peer and any failure of a known class (an unknown host, a full disk) are explained
// whatever else the text says, and the system's words for a failed file or socket call are translated wherever they
// stand.
bool explained(const QString &text) {
    for (const char *marker :
         {"deadline exceeded", "unavailable", "failed to connect to all addresses", "connection refused"})
        if (text.contains(QLatin1String(marker), Qt::CaseInsensitive)) return true;
    if (failureClassOf(text) != FailureClass::Other) return true;
    static const QStringList phrases = systemPhrases();
    for (const QString &phrase : phrases)
        if (text.contains(phrase)) return true;
    return false;
}

bool holdsAsciiLetter(const QStringList &values) {
    for (const QString &value : values)
        for (const QChar c : value)
            if (c.unicode() < 128 && c.isLetter()) return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Shipped shipped;
    TranslationCatalog &catalog = shipped.catalog;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));

    qint64 handed = 0; // characters the localizer handed to the translation: each lookup reads its whole text
    const TextTranslator translate = [&](const QString &source) {
        handed += source.size();
        return catalog.translate(source);
    };
    // No template, known text or field name starts and ends with a control character.
    const QString guarded = QChar(1) + text + QChar(1);

    const QStringList fields = text.split(QChar(0x1f));
    const QString templateText =
        fields.size() < 2 ? QString()
        : shipped.templates.contains(fields.first())
            ? fields.first()
            : shipped.templates.at(int(qHash(fields.first()) % uint(shipped.templates.size())));
    const TemplateShape shape = shapeOf(templateText);
    const QStringList values = fields.mid(1);
    const QString message = filled(templateText, values, shape.markers);
    // The input said over and over, so that work growing faster than the text shows at the size of a center's dump
    // rather than only at sizes the fuzzer seldom reaches.
    const QString repeated = text.isEmpty() ? text : text.repeated((4096 + text.size() - 1) / text.size());

    // The record's marks around an address steer line breaks only: taken out, the text is what came.
    FUZZ_CHECK(withoutBreakMarks(withUnbrokenAddresses(text)) == withoutBreakMarks(text));
    FUZZ_CHECK(withoutBreakMarks(withUnbrokenAddresses(repeated)) == withoutBreakMarks(repeated));

    for (const QString &language : shipped.languages) {
        catalog.setCurrentLanguage(language);

        handed = 0;
        const QString shown = localizeBackendError(text, Awaited::Request, translate);
        FUZZ_CHECK(shown.isEmpty() == text.isEmpty());
        FUZZ_CHECK(handed <= 64 * qint64(text.size()) + 16384);

        if (!explained(guarded)) FUZZ_CHECK(localizeBackendError(guarded, Awaited::Request, translate) == guarded);
        if (language == shipped.languages.at(int(size % std::size_t(shipped.languages.size())))) {
            handed = 0;
            FUZZ_CHECK(localizeBackendError(repeated, Awaited::Request, translate).isEmpty() == text.isEmpty());
            FUZZ_CHECK(handed <= 64 * qint64(repeated.size()) + 16384);
        }

        if (templateText.isEmpty()) continue;
        const QString translation = catalog.translate(templateText);
        const QString enclosed = translateEnclosedMessage(message, templateText, translate);
        if (translation == templateText) {
            FUZZ_CHECK(enclosed.isEmpty());
            continue;
        }
        FUZZ_CHECK(!enclosed.isEmpty());
        if (readsBack(shape, values)) FUZZ_CHECK(enclosed == filled(translation, values, shape.markers));

        // Where no earlier rule can take the text (it is no known text, names no deadline or peer, and every value
        // is there), the localizer shows it as the translation of a template it fits.
        if (holdsAsciiLetter(values) || values.size() < shape.markers || values.contains(QString()) ||
            catalog.translate(message) != message)
            continue;
        const QString localized = localizeBackendError(message, Awaited::Request, translate);
        bool fits = false;
        for (const QString &other : shipped.templates)
            fits = fits || localized == translateEnclosedMessage(message, other, translate);
        FUZZ_CHECK(fits);
    }
    return 0;
}
