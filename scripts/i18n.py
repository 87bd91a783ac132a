#!/usr/bin/env python3
"""Keeps the translation files of i18n/ in one shape and merges them without conflicts.

  i18n.py format FILE...      rewrite each file: members in order, "source_texts" sorted, one entry a line
  i18n.py merge BASE OURS THEIRS
                              three-way merge of one translation file into OURS (a git merge driver:
                              git config merge.i18n.driver 'python3 scripts/i18n.py merge %O %A %B')
  i18n.py scan FILE.json DIR...
                              list the Chinese string literals of the C++ sources under each DIR (adjacent literals
                              joined, escapes resolved, surrounding blanks trimmed) that FILE.json has no entry for,
                              one a line with the files that hold it: a translator's to-do list
  i18n.py check I18N_DIR NOT_TRANSLATED SRC_DIR...
                              the completeness check: every Chinese string literal under each SRC_DIR has an entry
                              in each shipped language of I18N_DIR (unless NOT_TRANSLATED lists it), every
                              translation keeps the place markers of its source (%1 .. %99 and the count %n), and
                              a counted text (holding %n) has as many plural forms as its language uses (a JSON
                              list of forms; English two: one, other), and a hint that quotes a control by its
                              Chinese text (in 「」 or “”) names it in each language by the control's own translation,
                              which the language file's glossary holds; and no English or Vietnamese entry writes
                              with full-width punctuation (、，。：；（）！？「」) or English with curly quotes (the
                              glossary quotes with "); no Japanese or Chinese text holds a Latin word other than an
                              identifier, an abbreviation or a word of I18N_DIR/latin-words.txt (names and units),
                              and no Japanese one "；"; names each missing text and each wrong one

Several branches add entries to the same files at once; one entry a line in a fixed order keeps their diffs small,
and the merge takes the union of what each side added or changed.
"""
import json
import os
import re
import sys
from collections import OrderedDict


def load(path):
    try:
        with open(path, encoding="utf-8") as handle:
            text = handle.read()
    except OSError:
        return OrderedDict()
    if not text.strip():
        return OrderedDict()
    return json.loads(text, object_pairs_hook=OrderedDict)


def dump(value):
    return json.dumps(value, ensure_ascii=False)


def render(document):
    lines = ["{"]
    members = list(document.items())
    for position, (key, value) in enumerate(members):
        last = position == len(members) - 1
        if isinstance(value, dict) and value:
            lines.append("  %s: {" % dump(key))
            entries = sorted(value.items()) if key == "source_texts" else list(value.items())
            for index, (entry_key, entry_value) in enumerate(entries):
                comma = "," if index < len(entries) - 1 else ""
                lines.append("    %s: %s%s" % (dump(entry_key), dump(entry_value), comma))
            lines.append("  }" + ("" if last else ","))
        else:
            lines.append("  %s: %s%s" % (dump(key), dump(value), "" if last else ","))
    lines.append("}")
    return "\n".join(lines) + "\n"


def write(path, document):
    with open(path, "w", encoding="utf-8") as handle:
        handle.write(render(document))


def merge_maps(base, ours, theirs):
    """Union of both sides' changes to a flat map; where both changed one key differently, ours wins."""
    result = OrderedDict()
    for key in list(ours.keys()) + [k for k in theirs.keys() if k not in ours]:
        in_base, in_ours, in_theirs = key in base, key in ours, key in theirs
        if in_ours and in_theirs:
            if ours[key] == theirs[key] or theirs[key] == base.get(key):
                result[key] = ours[key]
            elif ours[key] == base.get(key):
                result[key] = theirs[key]
            elif isinstance(ours[key], dict) and isinstance(theirs[key], dict):
                base_value = base.get(key) if isinstance(base.get(key), dict) else OrderedDict()
                result[key] = merge_maps(base_value, ours[key], theirs[key])
            else:
                result[key] = ours[key]
        elif in_ours:
            # Gone on their side: keep ours only if we changed it.
            if not in_base or ours[key] != base[key]:
                result[key] = ours[key]
        elif in_theirs:
            if not in_base or theirs[key] != base[key]:
                result[key] = theirs[key]
    return result


HAN = re.compile("[\u3400-\u9fff]")
# A comment, a character literal or a string literal with an optional encoding prefix; group 1 is a string's body.
TOKEN = re.compile(r'//[^\n]*|/\*.*?\*/|' r"'(?:[^'\\\n]|\\.)*'|" r'(?:u8|u|U|L)?"((?:[^"\\\n]|\\.)*)"', re.S)
ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "a": "\a", "b": "\b", "f": "\f", "v": "\v"}


def unescape(body):
    out, i = [], 0
    while i < len(body):
        c = body[i]
        if c == "\\" and i + 1 < len(body):
            n = body[i + 1]
            if n in "xuU":
                width = {"x": 2, "u": 4, "U": 8}[n]
                out.append(chr(int(body[i + 2:i + 2 + width], 16)))
                i += 2 + width
            else:
                out.append(ESCAPES.get(n, n))
                i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


def source_literals(text):
    """Every string literal of a C++ text, adjacent literals joined as the compiler joins them."""
    literals, current, last_end = [], None, 0
    for match in TOKEN.finditer(text):
        adjacent = current is not None and not text[last_end:match.start()].strip()
        last_end = match.end()
        body = match.group(1)
        if body is None:
            # A comment between two literals keeps them adjacent; anything else ends the literal.
            if not (adjacent and match.group(0).startswith("/")):
                if current is not None:
                    literals.append(current)
                current = None
            continue
        if adjacent:
            current += unescape(body)
        else:
            if current is not None:
                literals.append(current)
            current = unescape(body)
    if current is not None:
        literals.append(current)
    return literals


def scan(directories):
    found = OrderedDict()
    for directory in directories:
        for folder, _, names in sorted(os.walk(directory)):
            for name in sorted(names):
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as handle:
                    text = handle.read()
                for literal in source_literals(text):
                    key = literal.strip()
                    if HAN.search(key):
                        found.setdefault(key, []).append(path)
    return found


SHIPPED = ("en-US", "ja-JP", "vi-VN")
PLACEHOLDER = re.compile(r"%(\d+|n)")
# How many plural forms a counted text (one holding %n) has in each language, in the client's order: English
# "one", "other"; Japanese and Vietnamese have one form for every count.
PLURAL_FORMS = {"en-US": 2, "ja-JP": 1, "vi-VN": 1}


def plural_problem(source, language, translation):
    """What is wrong with the plural forms of one translation, or None."""
    counted = "%n" in source
    wanted = PLURAL_FORMS.get(language, 1)
    if isinstance(translation, list):
        if not counted:
            return "has plural forms but its source holds no %n"
        if len(translation) != wanted or not all(isinstance(f, str) and f for f in translation):
            return "needs %d non-empty plural forms" % wanted
    elif counted and wanted > 1:
        return "needs its %d plural forms as a list" % wanted
    return None


def load_directory(directory):
    """The translation tables of an i18n folder as the client loads them: source text -> {language: text}."""
    tables = {}
    for name in sorted(os.listdir(directory)):
        if not name.endswith(".json") or name == "languages.json" or ".template." in name:
            continue
        document = load(os.path.join(directory, name))
        for entry in document.get("texts", {}).values():
            if isinstance(entry, dict):
                source = entry.get("zh-CN") or entry.get("source")
                if isinstance(source, str) and source:
                    tables.setdefault(source, {}).update({k: v for k, v in entry.items() if k != "source"})
        for source, entry in document.get("source_texts", {}).items():
            if isinstance(entry, dict):
                tables.setdefault(source, {}).update(entry)
    return tables


def load_not_translated(path):
    """The texts deliberately left as they are: one JSON string a line; '#' lines give the reason."""
    texts = set()
    with open(path, encoding="utf-8") as handle:
        for line in handle:
            line = line.strip()
            if line and not line.startswith("#"):
                texts.add(json.loads(line))
    return texts


# A hint names a control by quoting its Chinese text in corner brackets or curly quotes.
QUOTED_NAME = re.compile("\u300c([^\u300d]+)\u300d|\u201c([^\u201d]+)\u201d")


def forms_of(translation):
    return translation if isinstance(translation, list) else [translation]


def names_whole(shown, hint):
    """The hint holds the control's text as a whole word: "遠端キャリブレーション" does not name a button "遠端キャリブ",
    nor "Calibrate farther" one called "Calibrate far"."""
    last = shown[-1:]
    if "\u30a0" <= last <= "\u30ff":
        word_goes_on = "[\u30a0-\u30ff]"
    elif last.isascii() and last.isalnum():
        word_goes_on = "[A-Za-z0-9]"
    else:
        word_goes_on = None
    pattern = re.escape(shown.casefold()) + ("(?!%s)" % word_goes_on if word_goes_on else "")
    return re.search(pattern, hint.casefold()) is not None


def hint_name_problems(directory, tables):
    """A hint must call a control what the control itself shows: for each Chinese name a text quotes that is itself
    a translated text, the language file's glossary holds that name with the control's translation, and every form of
    the hint's translation contains it."""
    glossaries = {language: load(os.path.join(directory, language + ".json")).get("glossary", {})
                  for language in SHIPPED}
    problems = []
    for source, entry in sorted(tables.items()):
        for match in QUOTED_NAME.finditer(source):
            name = match.group(1) or match.group(2)
            named = tables.get(name)
            if not named:
                continue
            for language in SHIPPED:
                shown = named.get(language)
                hint = entry.get(language)
                if not isinstance(shown, str) or not shown or not hint:
                    continue
                if glossaries[language].get(name) != shown:
                    problems.append("%s glossary does not give %s as the control shows it: %s" %
                                    (language, dump(name), dump(shown)))
                for form in forms_of(hint):
                    if not names_whole(shown, form):
                        problems.append("%s translation of %s does not name %s as the control shows it (%s): %s" %
                                        (language, dump(source), dump(name), dump(shown), dump(form)))
    # One problem a name and language is enough for the glossary; the hints each get theirs.
    return list(dict.fromkeys(problems))


# English and Vietnamese write with half-width punctuation: a comma, colon or bracket copied from the Chinese source
# shows with the wide gaps of a CJK font. English quotes with the plain double quote, as its glossary does; curly quotes
# from a CJK font show with gaps too.
FULL_WIDTH = re.compile("[\u3000-\u303f\uff01-\uff0f\uff1a-\uff20\uff3b-\uff40\uff5b-\uff65]")
CURLY_QUOTES = re.compile("[\u2018\u2019\u201c\u201d]")
PUNCTUATION_RULES = {"en-US": (FULL_WIDTH, CURLY_QUOTES), "vi-VN": (FULL_WIDTH,)}


def punctuation_problems(tables):
    problems = []
    for source, entry in sorted(tables.items()):
        for language, rules in PUNCTUATION_RULES.items():
            for form in forms_of(entry.get(language) or []):
                wrong = sorted({c for rule in rules for c in rule.findall(form)})
                if wrong:
                    problems.append("%s translation of %s writes %s: %s" %
                                    (language, dump(source), " ".join(wrong), dump(form)))
    return problems


# Japanese and Chinese texts are written in their own script: a Latin word inside one is a name (a product, a key of
# the keyboard, a field or a value the user types as it is), a unit, or a word left untranslated ("パラメータ key").
# Identifiers and abbreviations pass by their form: a single letter, a word with a digit, an underscore or a capital
# after its first letter (X, box_min, IPv4, gRPC, RGB), or a part of a path or a file name (/userdata, .tar.gz);
# every other word only from the allowed list. Japanese writes no semicolon: "；" copied from the Chinese source
# joins what it should end or list.
LATIN_WORD = re.compile(r"(?<![A-Za-z0-9_./\\-])[A-Za-z][A-Za-z0-9_]*(?![A-Za-z0-9_]|[./][A-Za-z])")
NAMED_BY_FORM = re.compile(r"^[A-Za-z]$|[0-9_]|^.+[A-Z]")
LATIN_RULE_LANGUAGES = ("ja-JP", "zh-CN")


def load_word_list(path):
    """Words a check lets pass: one a line; '#' lines give the reason. A missing file allows none."""
    words = set()
    if os.path.exists(path):
        with open(path, encoding="utf-8") as handle:
            for line in handle:
                line = line.strip()
                if line and not line.startswith("#"):
                    words.add(line)
    return words


def latin_words(text, allowed):
    return sorted({w for w in LATIN_WORD.findall(text) if w not in allowed and not NAMED_BY_FORM.search(w)})


def script_problems(tables, allowed):
    problems = []
    for source, entry in sorted(tables.items()):
        # The Chinese a window shows: an entry's own zh-CN, else the source itself where it is Chinese.
        chinese = entry.get("zh-CN") or (source if HAN.search(source) else None)
        for language, translation in (("zh-CN", chinese), ("ja-JP", entry.get("ja-JP"))):
            for form in forms_of(translation or []):
                words = latin_words(form, allowed)
                if words:
                    problems.append("%s text of %s holds the Latin words %s: %s" %
                                    (language, dump(source), " ".join(words), dump(form)))
                if language == "ja-JP" and "\uff1b" in form:
                    problems.append("ja-JP translation of %s writes \uff1b: %s" % (dump(source), dump(form)))
    return problems


def glossary_problems(directory, tables):
    """One term per concept: a language file's "glossary_variants" maps each other spelling of a glossary concept to
    the glossary's term (which its "glossary" holds), and no text of that language may write the other spelling (a
    Latin one as a whole word, any case, outside file names and paths). A spelling that is part of its term ("キャリブ" of "キャリブレーション") counts only outside the term. A
    spelling that stays right for another concept maps instead each Chinese word whose texts may not use it to the
    term they use: {"更新": {"升级": "アップグレード"}} keeps "更新" for updated values but not for an upgrade."""
    problems = []
    for language in SHIPPED:
        document = load(os.path.join(directory, language + ".json"))
        variants = document.get("glossary_variants", {})
        terms_of_glossary = [term.lower() for term in document.get("glossary", {}).values()]
        patterns = []
        for variant, terms in sorted(variants.items()):
            if re.search("[A-Za-z]", variant):
                # A word inside a file name or a path ("/userdata/update.tar.gz") names a file, not the concept.
                pattern = re.compile(r"(?<![A-Za-z/._-])%s(?![A-Za-z_-]|\.[A-Za-z])" % re.escape(variant),
                                     re.IGNORECASE)
            else:
                pattern = re.compile(re.escape(variant))
            scoped = terms if isinstance(terms, dict) else {"": terms}
            for word, term in sorted(scoped.items()):
                # The glossary holds the one term: a variant that leads elsewhere would make two.
                singular = re.sub(r"s$", "", term.lower())
                if not any(term.lower() in known or singular in known for known in terms_of_glossary):
                    problems.append("%s glossary_variants leads %s to %s, which the glossary does not hold" %
                                    (language, dump(variant), dump(term)))
                inside = re.compile(re.escape(term), re.IGNORECASE) if variant.lower() in term.lower() else None
                patterns.append((pattern, variant, term, word, inside))
        for source, entry in sorted(tables.items()):
            chinese = entry.get("zh-CN") or source
            for form in forms_of(entry.get(language) or []):
                for pattern, variant, term, word, inside in patterns:
                    if word not in chinese:
                        continue
                    if pattern.search(inside.sub("", form) if inside else form):
                        problems.append("%s translation of %s writes %s for the glossary's %s: %s" %
                                        (language, dump(source), dump(variant), dump(term), dump(form)))
    return problems


def check(directory, not_translated_path, source_directories):
    tables = load_directory(directory)
    # A text that some entry shows in Chinese (a short form keyed by an identifier) is covered by that entry.
    shown_in_chinese = {entry.get("zh-CN") for entry in tables.values()}
    left_alone = load_not_translated(not_translated_path)
    problems = []
    for text, paths in scan(source_directories).items():
        if text in left_alone or text in shown_in_chinese:
            continue
        entry = tables.get(text, {})
        for language in SHIPPED:
            if not entry.get(language):
                problems.append("no %s translation of %s (%s)" % (language, dump(text), " ".join(sorted(set(paths)))))
    for source, entry in sorted(tables.items()):
        wanted = sorted(set(PLACEHOLDER.findall(source)))
        for language in SHIPPED:
            translation = entry.get(language)
            if not translation:
                continue
            problem = plural_problem(source, language, translation)
            if problem:
                problems.append("%s translation of %s %s: %s" % (language, dump(source), problem, dump(translation)))
                continue
            for form in forms_of(translation):
                if sorted(set(PLACEHOLDER.findall(form))) != wanted:
                    problems.append("%s translation of %s does not keep its placeholders: %s" %
                                    (language, dump(source), dump(form)))
    problems += hint_name_problems(directory, tables)
    problems += punctuation_problems(tables)
    problems += script_problems(tables, load_word_list(os.path.join(directory, "latin-words.txt")))
    problems += glossary_problems(directory, tables)
    for problem in problems:
        print(problem)
    print("%d passed, %d failed" % (0 if problems else 1, len(problems)))
    return 1 if problems else 0


def main(argv):
    if len(argv) >= 4 and argv[0] == "check":
        return check(argv[1], argv[2], argv[3:])
    if len(argv) >= 3 and argv[0] == "scan":
        known = load(argv[1]).get("source_texts", {})
        for key, paths in scan(argv[2:]).items():
            if key not in known:
                print("%s\t%s" % (dump(key), " ".join(sorted(set(paths)))))
        return 0
    if len(argv) >= 2 and argv[0] == "format":
        for path in argv[1:]:
            write(path, load(path))
        return 0
    if len(argv) == 4 and argv[0] == "merge":
        base, ours, theirs = (load(p) for p in argv[1:])
        write(argv[2], merge_maps(base, ours, theirs))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
