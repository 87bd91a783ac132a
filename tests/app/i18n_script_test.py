"""The completeness check of scripts/i18n.py on small translation folders: counted texts and their plural forms,
hints that name a control, and the punctuation of English and Vietnamese."""
import contextlib
import importlib.util
import io
import json
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SPEC = importlib.util.spec_from_file_location("i18n", os.path.join(HERE, "..", "..", "scripts", "i18n.py"))
i18n = importlib.util.module_from_spec(SPEC)
SPEC.loader.exec_module(i18n)


class PluralForms(unittest.TestCase):
    def check(self, entries):
        """Runs the check on one source file using "%n 个中台" and returns (exit code, printed problems)."""
        with tempfile.TemporaryDirectory() as root:
            folder = os.path.join(root, "i18n")
            sources = os.path.join(root, "src")
            os.makedirs(folder)
            os.makedirs(sources)
            with open(os.path.join(sources, "a.cpp"), "w", encoding="utf-8") as handle:
                handle.write('auto t = translatePlural(QStringLiteral("%n 个中台"), n);\n')
            for language in i18n.SHIPPED:
                document = {"source_texts": {"%n 个中台": {language: entries[language]}}}
                with open(os.path.join(folder, language + ".json"), "w", encoding="utf-8") as handle:
                    json.dump(document, handle, ensure_ascii=False)
            not_translated = os.path.join(root, "not-translated.txt")
            open(not_translated, "w").close()
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                code = i18n.check(folder, not_translated, [sources])
            return code, out.getvalue()

    def test_forms_per_language(self):
        good = {"en-US": ["%n center", "%n centers"], "ja-JP": ["センター %n"], "vi-VN": "%n trung tâm"}
        self.assertEqual(self.check(good)[0], 0)
        cases = [
            ("en-US", "%n centers", "needs its 2 plural forms"),            # English needs one and other
            ("en-US", ["%n centers"], "needs 2 non-empty plural forms"),
            ("en-US", ["%n center", ""], "needs 2 non-empty plural forms"),
            ("ja-JP", ["センター %n", "センター %n"], "needs 1 non-empty plural forms"),
            ("en-US", ["one center", "%n centers"], "does not keep its placeholders"),
        ]
        for language, translation, problem in cases:
            entries = dict(good, **{language: translation})
            code, printed = self.check(entries)
            self.assertEqual(code, 1, (language, translation))
            self.assertIn(problem, printed, (language, translation))

    def test_forms_only_for_counted_texts(self):
        self.assertIn("holds no %n", i18n.plural_problem("中台", "en-US", ["center", "centers"]))
        self.assertIsNone(i18n.plural_problem("中台", "en-US", "Center"))


class HintNames(unittest.TestCase):
    BUTTON = "下发参数"
    HINT = "完成后需再「下发参数」生效"

    def check(self, language, shown, hint, glossary):
        """Runs the check on a button and a hint naming it; the other languages are consistent."""
        good = {"en-US": ("Deploy parameters", 'Then "Deploy parameters" applies it'),
                "ja-JP": ("パラメータ配信", "反映には「パラメータ配信」が必要"),
                "vi-VN": ("Triển khai tham số", 'Cần "Triển khai tham số" để có hiệu lực')}
        with tempfile.TemporaryDirectory() as root:
            folder = os.path.join(root, "i18n")
            os.makedirs(folder)
            for code in i18n.SHIPPED:
                button, text = (shown, hint) if code == language else good[code]
                names = glossary if code == language else {self.BUTTON: good[code][0]}
                document = {"glossary": names,
                            "source_texts": {self.BUTTON: {code: button}, self.HINT: {code: text}}}
                with open(os.path.join(folder, code + ".json"), "w", encoding="utf-8") as handle:
                    json.dump(document, handle, ensure_ascii=False)
            not_translated = os.path.join(root, "not-translated.txt")
            open(not_translated, "w").close()
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                code = i18n.check(folder, not_translated, [])
            return code, out.getvalue()

    def test_hints_call_a_control_what_it_shows(self):
        ja = "パラメータ配信"
        cases = [
            # language, the button's text, the hint's, the glossary, the problem named or None
            ("ja-JP", ja, "反映には「パラメータ配信」が必要", {self.BUTTON: ja}, None),
            ("en-US", "Deploy parameters", "then click deploy parameters", {self.BUTTON: "Deploy parameters"}, None),
            ("ja-JP", ja, "反映には「パラメータ送信」が必要", {self.BUTTON: ja}, "does not name"),
            ("en-US", "Deploy parameters", "deploy them to take effect", {self.BUTTON: "Deploy parameters"},
             "does not name"),
            # The control's text as the start of a longer word is another name.
            ("ja-JP", "パラメータ", "反映には「パラメータ配信」が必要", {self.BUTTON: "パラメータ"}, None),
            ("ja-JP", "パラメ", "反映には「パラメータ配信」が必要", {self.BUTTON: "パラメ"}, "does not name"),
            ("en-US", "Deploy param", "then Deploy parameters", {self.BUTTON: "Deploy param"}, "does not name"),
            ("ja-JP", ja, "反映には「パラメータ配信」が必要", {}, "glossary does not give"),
            ("ja-JP", ja, "反映には「パラメータ配信」が必要", {self.BUTTON: "パラメータ送信"}, "glossary does not give"),
        ]
        for language, shown, hint, glossary, problem in cases:
            code, printed = self.check(language, shown, hint, glossary)
            if problem is None:
                self.assertEqual(code, 0, (language, hint, printed))
            else:
                self.assertEqual(code, 1, (language, hint))
                self.assertIn(problem, printed, (language, hint))

    def test_quoted_texts_that_are_no_control_are_left_alone(self):
        # A slot's own name or a value in quotes has no translation of its own: nothing to hold the hint to.
        self.assertEqual(i18n.hint_name_problems(os.devnull, {"库位「%1」已删除": {"en-US": 'Slot "%1" deleted'}}), [])


class Punctuation(unittest.TestCase):
    SOURCE = "已采集 %1：识别 %2（共 %3 路）"

    def test_latin_entries_write_half_width_punctuation_and_straight_quotes(self):
        cases = [
            # language, translation, the characters named (None: accepted)
            ("en-US", "Captured %1: found by %2 (%3 in all)", None),
            ("vi-VN", "Đã chụp %1: thấy %2 (%3 tất cả)…", None),
            ("ja-JP", "%1 を採取：%2（計 %3 台）「」", None),     # Japanese writes with its own punctuation
            ("vi-VN", "Đã chụp \u201c%1\u201d: %2 (%3)", None),   # curly quotes are only refused in English
            ("en-US", "Captured %1: found by C1、C2 (%2/%3)", "、"),
            ("en-US", "Captured %1：found by %2（%3）", "（ ） ："),
            ("vi-VN", "Đã chụp %1，thấy %2 (%3)。", "。 ，"),
            ("en-US", "Click \u201cCalibrate far\u201d for %1 %2 %3", "\u201c \u201d"),
            ("en-US", "The center\u2019s %1 %2 %3", "\u2019"),
            ("en-US", "Click \u300c%1\u300d %2 %3", "\u300c \u300d"),
        ]
        for language, translation, named in cases:
            problems = i18n.punctuation_problems({self.SOURCE: {language: translation}})
            if named is None:
                self.assertEqual(problems, [], (language, translation))
            else:
                self.assertEqual(len(problems), 1, (language, translation, problems))
                self.assertIn("writes %s:" % named, problems[0])
        # Every form of a counted text is looked at.
        self.assertEqual(len(i18n.punctuation_problems({"%n 路": {"en-US": ["%n camera", "%n cameras、"]}})), 1)


class Script(unittest.TestCase):
    ALLOWED = {"mm", "Trivance", "Ctrl"}

    def test_japanese_and_chinese_hold_only_names_units_and_identifiers_in_latin(self):
        cases = [
            # language, text, the words or the character named (None: accepted)
            ("ja-JP", "パラメータ key", "key"),
            ("ja-JP", "置換後の value と reboot", "reboot value"),
            ("zh-CN", "参数 key 不能为空", "key"),
            ("zh-CN", "当前视图：普通 RGB", None),
            ("ja-JP", "Trivance パラメータ JSON、高さ %1 mm、Ctrl+Z", None),              # a name, a unit, a key
            ("ja-JP", "box_min を gRPC と IPv4 で、X/Y を /userdata/update.tar.gz に", None),  # identifiers, a path
            ("ja-JP", "PuTTY の P95、A01", None),
            ("ja-JP", "地面候補=%1 mm、検出使用=%2 mm；横梁基準：%3。", "\uff1b"),
            ("zh-CN", "地面候选=%1 mm，检测使用=%2 mm；横梁参考：%3。", None),            # Chinese writes it
        ]
        for language, text, named in cases:
            entry = {language: text} if language == "ja-JP" else {"zh-CN": text}
            problems = i18n.script_problems({"源": entry}, self.ALLOWED)
            if named is None:
                self.assertEqual(problems, [], (language, text))
            else:
                self.assertEqual(len(problems), 1, (language, text, problems))
                self.assertIn(named + ": ", problems[0])
        # The Chinese of an entry keyed by its source; every plural form; English and Vietnamese are not looked at.
        self.assertEqual(len(i18n.script_problems({"参数 key": {"en-US": "Parameter key"}}, set())), 1)
        self.assertEqual(len(i18n.script_problems({"%n 台": {"ja-JP": ["%n 台 device"]}}, set())), 1)
        self.assertEqual(i18n.script_problems({"Broken pipe": {"vi-VN": "Kết nối bị ngắt"}}, set()), [])

    def test_the_shipped_files_pass_with_their_word_list(self):
        folder = os.path.join(HERE, "..", "..", "i18n")
        allowed = i18n.load_word_list(os.path.join(folder, "latin-words.txt"))
        self.assertIn("mm", allowed)
        self.assertEqual(i18n.script_problems(i18n.load_directory(folder), allowed), [])


def glossary_of(variants):
    """A glossary holding every term the variants lead to."""
    terms = []
    for term in variants.values():
        terms += list(term.values()) if isinstance(term, dict) else [term]
    return {"term %d" % index: term for index, term in enumerate(terms)}


class GlossaryVariants(unittest.TestCase):
    def test_a_text_using_another_spelling_of_a_glossary_concept_is_refused(self):
        """Japanese called the same goods "ソフトバッグ" and "袋物", calibration "キャリブレーション" and "キャリブ", and
        the upgrade "更新" like the refresh; Vietnamese kept "runtime" and "docking" beside its own terms and spelled
        the extrinsics three ways."""
        variants = {"ja-JP": {"ソフトパック": "ソフトバッグ", "袋物": "ソフトバッグ", "キャリブ": "キャリブレーション",
                              "更新": {"升级": "アップグレード", "刷新": "再読み込み"}},
                    "en-US": {},
                    "vi-VN": {"runtime": "cấu hình đang chạy", "túi mềm": "bao mềm", "docking": "định vị",
                              "ngoại tham": "ngoại tham số", "tham số ngoài": "ngoại tham số"}}
        cases = [
            # language, Chinese source, text, the variant refused or None
            ("ja-JP", "源", "ソフトバッグ管理", None),
            ("ja-JP", "源", "新規ソフトパック", "ソフトパック"),
            ("ja-JP", "软包拆垛", "袋物デパレタイズ", "袋物"),
            ("ja-JP", "标定近端", "近端キャリブ", "キャリブ"),
            ("ja-JP", "标定近端", "近端キャリブレーション", None),       # a spelling inside its term is the term
            ("ja-JP", "标定近端", "キャリブレーション後に再キャリブ", "キャリブ"),
            ("ja-JP", "升级失败", "更新失敗", "更新"),
            ("ja-JP", "刷新状态", "状態を更新", "更新"),
            ("ja-JP", "刷新状态", "状態を再読み込み", None),
            ("ja-JP", "已更新机器人坐标", "ロボット座標を更新しました", None),  # an updated value keeps the word
            ("vi-VN", "源", "Đặt lại Runtime", "runtime"),             # any case
            ("vi-VN", "源", "Mẫu túi mềm", "túi mềm"),
            ("vi-VN", "源", "Đặt lại cấu hình đang chạy", None),
            ("vi-VN", "源", "runtimes_dir", None),                     # a Latin variant only as a whole word
            ("vi-VN", "托盘对接", "Docking pallet", "docking"),
            ("vi-VN", "外参设置", "Cài đặt ngoại tham", "ngoại tham"),
            ("vi-VN", "外参设置", "Cài đặt ngoại tham số", None),
            ("vi-VN", "全局外参", "tham số ngoài toàn cục", "tham số ngoài"),
            ("en-US", "源", "Reset runtime", None),                     # other languages keep their own glossary
        ]
        with tempfile.TemporaryDirectory() as folder:
            for language in i18n.SHIPPED:
                with open(os.path.join(folder, language + ".json"), "w", encoding="utf-8") as handle:
                    json.dump({"glossary": glossary_of(variants[language]), "glossary_variants": variants[language]},
                              handle, ensure_ascii=False)
            for language, source, text, variant in cases:
                problems = i18n.glossary_problems(folder, {source: {language: text}})
                if variant is None:
                    self.assertEqual(problems, [], (language, text))
                else:
                    self.assertEqual(len(problems), 1, (language, text, problems))
                    self.assertIn('writes "%s"' % variant, problems[0])

    def test_a_table_keyed_by_english_scopes_by_its_chinese(self):
        with tempfile.TemporaryDirectory() as folder:
            for language in i18n.SHIPPED:
                with open(os.path.join(folder, language + ".json"), "w", encoding="utf-8") as handle:
                    variants = {"更新": {"升级": "アップグレード"}} if language == "ja-JP" else {}
                    json.dump({"glossary": glossary_of(variants), "glossary_variants": variants}, handle,
                              ensure_ascii=False)
            problems = i18n.glossary_problems(folder, {"upgrading": {"zh-CN": "升级中", "ja-JP": "更新中"}})
            self.assertEqual(len(problems), 1, problems)

    def test_a_word_in_a_file_name_or_a_path_is_no_spelling_of_the_concept(self):
        """The upgrade question names the file it writes, /userdata/update.tar.gz; its prose says "upgrade"."""
        cases = [
            ("Upgrade over SSH; the file is written as /userdata/update.tar.gz", None),
            ("Copy update.tar.gz to the device", None),
            ("Update over SSH; the file is written as /userdata/update.tar.gz", "update"),
        ]
        with tempfile.TemporaryDirectory() as folder:
            for language in i18n.SHIPPED:
                variants = {"update": {"升级": "upgrade"}} if language == "en-US" else {}
                with open(os.path.join(folder, language + ".json"), "w", encoding="utf-8") as handle:
                    json.dump({"glossary": glossary_of(variants), "glossary_variants": variants}, handle,
                              ensure_ascii=False)
            for text, variant in cases:
                problems = i18n.glossary_problems(folder, {"升级": {"en-US": text}})
                if variant is None:
                    self.assertEqual(problems, [], text)
                else:
                    self.assertEqual(len(problems), 1, (text, problems))

    def test_a_variant_leads_only_to_a_term_of_the_glossary(self):
        """A variant that points at a term the glossary does not hold names a second term, not the glossary's."""
        with tempfile.TemporaryDirectory() as folder:
            for language in i18n.SHIPPED:
                document = {"glossary": {"地面": "ground"}, "glossary_variants": {"floor": {"地面": "ground"}}}
                if language == "en-US":
                    document["glossary_variants"]["soil"] = "earth"
                with open(os.path.join(folder, language + ".json"), "w", encoding="utf-8") as handle:
                    json.dump(document, handle, ensure_ascii=False)
            problems = i18n.glossary_problems(folder, {})
            self.assertEqual(problems, ['en-US glossary_variants leads "soil" to "earth", which the glossary does not hold'])

    def test_the_shipped_files_use_one_term_per_concept(self):
        """One docking panel called the ground "floor" and "ground" (Japanese 床 and 地面, Vietnamese "mặt sàn" and
        "mặt đất"), Japanese wrote a translation 並進 and 平行移動, one batch question said "update" and "upgrade",
        and the menu's "Batch tool" opened a "Batch manager"."""
        folder = os.path.join(HERE, "..", "..", "i18n")
        self.assertEqual(i18n.glossary_problems(folder, i18n.load_directory(folder)), [])


class CenterParameterLabels(unittest.TestCase):
    def test_every_label_of_the_fake_centers_schemas_is_translated(self):
        """The fake center sends its parameter schemas as a center does; each label it shows reads in every language."""
        root = os.path.join(HERE, "..", "..")
        tables = i18n.load_directory(os.path.join(root, "i18n"))
        fixtures = os.path.join(root, "tests", "support", "fixtures", "params")
        labels = set()

        def collect(node):
            if isinstance(node, dict):
                if isinstance(node.get("title"), str):
                    labels.add(node["title"])
                for value in node.values():
                    collect(value)

        for name in sorted(os.listdir(fixtures)):
            if name.startswith("schema-"):
                with open(os.path.join(fixtures, name), encoding="utf-8") as handle:
                    collect(json.load(handle))
        self.assertIn("单位", labels)
        missing = sorted("%s %s" % (label, language) for label in labels for language in i18n.SHIPPED
                         if not tables.get(label, {}).get(language))
        self.assertEqual(missing, [])


if __name__ == "__main__":
    sys.exit(unittest.main())
