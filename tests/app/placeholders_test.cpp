/*
 * Runs fillPlaceholders over a table of texts and argument lists and compares the whole result.
 * The rows fix that inserted text is not scanned again, that a marker without an argument stays as
 * written, and that surplus arguments are dropped.
 */
#include "app/i18n/Placeholders.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(FillPlaceholdersTest, FillsEveryMarkerInOnePass) {
    struct Case {
        const char *text;
        QStringList arguments;
        const char *expected;
    };
    // Arguments go out by rank of the marker numbers: in "%10 then %2" the lower %2 takes x and
    // %10 takes y.
    const Case cases[] = {
        {"%1、%2 等 %3 项", {"A", "B", "5"}, "A、B 等 5 项"},
        // An argument holding a marker is never filled again by a later argument.
        {"%1、%2 等 %3 项", {"%2", "x", "4"}, "%2、x 等 4 项"},
        {"保存失败：%1（%2）", {"%1", "%2"}, "保存失败：%1（%2）"},
        {"%2 before %1", {"a", "b"}, "b before a"},
        {"%1 and %1", {"a"}, "a and a"},
        {"%10 then %2", {"x", "y"}, "y then x"},
        {"%L1", {"a"}, "a"},
        {"%1 %2", {"only"}, "only %2"},
        {"%1", {"a", "extra"}, "a"},
        {"100% sure, %", {"a"}, "100% sure, %"},
        {"no markers", {"a"}, "no markers"},
        {"%1", {}, "%1"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(fillPlaceholders(QString::fromUtf8(c.text), c.arguments), QString::fromUtf8(c.expected))
            << c.text << " with " << c.arguments.join(QLatin1Char('|')).toStdString();
    }
}

} // namespace
