#pragma once

#include "client/CenterTypes.h"

#include <QString>

#include <string>
#include <vector>

// Texts of the rule editor that do not need a window.
namespace rq6protocols {

// Escapes "&", "<" and ">" so that a center's text shows literally inside the reports.
QString escapeRuleHtml(const QString &text);
// A hex text as pairs, sixteen to a line; a last single character is dropped.
QString formatHexDump(const QString &hex);
// key + ".json", or key_2.json, key_3.json, ... while a listed file has the name in any letter case.
QString proposeRuleFileName(const QString &key, const std::vector<algPlatform::GrpcTypes::ProtocolRuleFileInfo> &rules);

// A rule file's bytes as the plain-text editor shows them. The editor gives back U+2028, U+2029, U+FDD0 and U+FDD1
// as line feeds and a no-break space as a plain space, so these are shown as JSON escapes ("\u2028"), which mean the
// same character inside a JSON string; one that follows an odd run of backslashes is left alone, because the
// escape would turn that broken escape into a valid one of another meaning.
QString ruleTextForEditor(const std::string &bytes);
// True when the file's first line ends with CRLF: an edited text keeps that line end.
bool ruleUsesCrlf(const std::string &bytes);
// The bytes for an edited text of the editor (whose line ends are line feeds).
std::string ruleBytesForText(const QString &text, bool crlf);

} // namespace rq6protocols
