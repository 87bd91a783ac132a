/*
 * Checks isValidProtocolRuleFileName against a table of accepted and refused names, covering the
 * length limit, a leading underscore, the case of the extension, path separators, blanks, line
 * breaks and non-ASCII letters.
 */
#include "protocols/ProtocolRuleFileName.h"

#include <gtest/gtest.h>

using rq6protocols::isValidProtocolRuleFileName;

TEST(RuleFileName, AcceptsOnlyPlainJsonNames)
{
    const struct {
        QString name;
        bool valid;
    } cases[] = {
        {"rule.json", true},
        {"Rule-01_a.json", true},
        {"-x.json", true},
        {QString(123, 'a') + ".json", true}, // 128 characters
        {QString(124, 'a') + ".json", false}, // 129
        {"_hidden.json", false},
        {"rule.JSON", false},
        {"rule.json.bak", false},
        {".json", false},
        {"", false},
        {"../a.json", false},
        {"dir/a.json", false},
        {"a\\b.json", false},
        {"a b.json", false},
        {"a.json\n", false},
        {"\xe8\xa7\x84\xe5\x88\x99.json", false},
        {"a.jsonx", false},
    };
    // EXPECT_EQ does not stop the loop, so one run reports every failing name.
    for (const auto &c : cases)
        EXPECT_EQ(isValidProtocolRuleFileName(c.name), c.valid) << c.name.toStdString();
}
