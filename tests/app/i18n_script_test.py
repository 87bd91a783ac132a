"""The completeness check of scripts/i18n.py on small translation folders: counted texts and their plural forms."""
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


if __name__ == "__main__":
    sys.exit(unittest.main())
