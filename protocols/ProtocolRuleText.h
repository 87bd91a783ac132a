#pragma once

#include "client/CenterTypes.h"

#include <QString>

#include <vector>

// Texts of the rule editor that do not need a window.
namespace rq6protocols {

// Escapes "&", "<" and ">" so that a center's text shows literally inside the reports.
QString escapeRuleHtml(const QString &text);
// A hex text as pairs, sixteen to a line; a last single character is dropped.
QString formatHexDump(const QString &hex);
// key + ".json", or key_2.json, key_3.json, ... while a listed file has the name in any letter case.
QString proposeRuleFileName(const QString &key, const std::vector<algPlatform::GrpcTypes::ProtocolRuleFileInfo> &rules);

} // namespace rq6protocols
