/*
 * Finds the members of a JSON document that carry a given key, gives them a new value and records
 * what changed. Typed text becomes the new value through parseReplacementValue, parseJsonContainer
 * admits a document, and replaceKeyRecursive edits it in place through a ReplaceWalk.
 * jsonValuesEquivalent decides what counts as a change, so a member that already holds an
 * equivalent value is neither rewritten nor counted. The state of a walk lives in its ReplaceWalk
 * object and the caller's counters.
 */
#include "batch/ParameterReplace.h"
#include "outside/OutsideJson.h"
#include "batch/BatchText.h"

#include "app/AlgorithmNames.h"

#include <algorithm>
#include <cmath>

namespace rq6batch {

using json = nlohmann::json;

QString batchAlgorithmLabel(int type) {
    // Types outside 1 to 6 are labelled by number alone, before the name lookups below are asked
    // about them.
    if (type < 1 || type > 6) return batchText("算法 %1").arg(type);
    // One source text per algorithm, made of its one built-in name, so that a language switch finds it again.
    const QString source =
        QStringLiteral("%1 %2 (%3)").arg(rq6ui::algorithmFamilyName(type), rq6ui::algorithmLibraryKey(type)).arg(type);
    return LanguageManager::translate(source);
}

std::string compactJson(const json &value) {
    return rq6outside::writeJson(value);
}

std::string indentedJson(const json &value) {
    return rq6outside::writeJson(value, 2);
}

void parseReplacementValue(const QString &text, json &value, QString &valueText) {
    const std::string trimmed = text.trimmed().toStdString();
    if (trimmed.empty()) {
        value = "";
    } else {
        value = rq6outside::parseJson(trimmed);
        // Falls back to the untrimmed text: " 12 " gives the number 12, while " abc " gives the
        // string " abc " with its blanks.
        if (value.is_discarded()) value = text.toStdString();
    }
    valueText = QString::fromStdString(compactJson(value));
}

QString replacementKindName(const json &value) {
    switch (value.type()) {
    case json::value_t::boolean:
        return batchText("布尔值");
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
        return batchText("整数");
    case json::value_t::number_float:
        return batchText("小数");
    case json::value_t::null:
        return QStringLiteral("null");
    case json::value_t::array:
        return batchText("数组");
    case json::value_t::object:
        return batchText("对象");
    default:
        return batchText("字符串");
    }
}

QString escapePointerToken(const std::string &name) {
    QString token = QString::fromStdString(name);
    // "~" has to go first. If "/" were escaped first, its "~1" would then turn into "~01".
    token.replace(QLatin1Char('~'), QLatin1String("~0"));
    token.replace(QLatin1Char('/'), QLatin1String("~1"));
    return token;
}

bool jsonValuesEquivalent(const json &a, const json &b) {
    if (a.is_number() && b.is_number()) {
        const bool aInt = a.is_number_integer(); // also true for unsigned
        const bool bInt = b.is_number_integer();
        if (aInt && bInt) {
            if (a.is_number_unsigned() == b.is_number_unsigned()) return a == b;
            // One signed, one unsigned: equal only when the signed one is not negative and the bits agree.
            const json &s = a.is_number_unsigned() ? b : a;
            const json &u = a.is_number_unsigned() ? a : b;
            const std::int64_t sv = s.get<std::int64_t>();
            // The sign test is needed because -1 cast to unsigned is 18446744073709551615 and
            // would match that number.
            return sv >= 0 && static_cast<std::uint64_t>(sv) == u.get<std::uint64_t>();
        }
        // The limit grows with the larger magnitude but never falls below 1e-6: 1000 and 1000.0005
        // agree (limit about 0.001), 0 and 0.000002 do not.
        const double x = a.get<double>();
        const double y = b.get<double>();
        return std::fabs(x - y) <= 1e-6 * std::max({1.0, std::fabs(x), std::fabs(y)});
    }
    // Pairs of numbers have returned above, so 1 against 1.0 never gets here, while 1 against "1"
    // fails.
    if (a.type() != b.type()) return false;
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!jsonValuesEquivalent(a[i], b[i])) return false;
        return true;
    }
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        // With equal sizes and unique keys, finding each key of b in a proves that the key sets
        // are the same.
        for (auto it = b.begin(); it != b.end(); ++it) {
            const auto found = a.find(it.key());
            if (found == a.end() || !jsonValuesEquivalent(*found, it.value())) return false;
        }
        return true;
    }
    return a == b;
}

bool parseJsonContainer(const std::string &text, json &value) {
    json parsed = rq6outside::parseJson(text);
    if (parsed.is_discarded() || !(parsed.is_object() || parsed.is_array())) return false;
    // Assigned only on success, so a failed parse leaves the caller's value as it was.
    value = std::move(parsed);
    return true;
}

namespace {

void appendPointerToken(std::string &pointer, const std::string &name) {
    pointer += '/';
    for (char c : name) {
        if (c == '~')
            pointer += "~0";
        else if (c == '/')
            pointer += "~1";
        else
            pointer += c;
    }
}

// One walk keeps its pointer in a single growing buffer and makes texts only for listed matches: documents of
// megabytes have far more members than matches.
struct ReplaceWalk {
    const std::string &key;
    const json &replacement;
    int &count;
    // Null when the caller wants the count alone.
    std::vector<ParameterMatch> *matches;
    std::string pointer;
    // Stays null until the first listed match, then serves all later ones.
    QString replacementText;

    void walk(json &node) {
        // Length of this node's own pointer; cutting back to it after each child removes that
        // child's token.
        const std::size_t mark = pointer.size();
        if (node.is_object()) {
            for (auto it = node.begin(); it != node.end(); ++it) {
                appendPointerToken(pointer, it.key());
                if (it.key() == key) {
                    if (!jsonValuesEquivalent(it.value(), replacement)) {
                        // Counted before the limit is tested: 300 changes give a count of 300 and
                        // 250 listed matches.
                        ++count;
                        if (matches && matches->size() < std::size_t(kMaxListedMatches)) {
                            if (replacementText.isNull())
                                replacementText = QString::fromStdString(compactJson(replacement));
                            // The old value must be printed before the assignment below overwrites
                            // it.
                            matches->push_back({QString::fromStdString(pointer),
                                                QString::fromStdString(compactJson(it.value())), replacementText});
                        }
                        // The new value is not walked: with key "a" and replacement {"a":1}, a
                        // descent would match inside the replacement itself.
                        it.value() = replacement;
                    }
                } else {
                    walk(it.value());
                }
                pointer.resize(mark);
            }
        } else if (node.is_array()) {
            for (std::size_t i = 0; i < node.size(); ++i) {
                pointer += '/';
                pointer += std::to_string(i);
                walk(node[i]);
                pointer.resize(mark);
            }
        }
    }
};

} // namespace

void replaceKeyRecursive(json &node, const std::string &key, const json &replacement, const QString &pointer,
                         int &count, std::vector<ParameterMatch> *matches) {
    // count is bound by reference and only ever raised, so the caller sets it to zero first for a
    // per-document number.
    ReplaceWalk walk{key, replacement, count, matches, pointer.toStdString(), QString()};
    walk.walk(node);
}

} // namespace rq6batch
