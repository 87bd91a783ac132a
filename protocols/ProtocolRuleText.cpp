/*
 * Converts rule texts between forms for the rule editor: escaped HTML, hex dumps, free file names,
 * and file bytes to editor text and back. The functions keep no state. ruleUsesCrlf, run on the
 * bytes as loaded, gives the crlf argument that ruleBytesForText needs on the way back.
 */
#include "protocols/ProtocolRuleText.h"

namespace rq6protocols {

QString escapeRuleHtml(const QString &text)
{
    QString escaped = text;
    // "&" goes first, or the "&" of a fresh "&lt;" would be escaped again into "&amp;lt;".
    escaped.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    escaped.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    escaped.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return escaped;
}

QString formatHexDump(const QString &hex)
{
    QString dump;
    int pairs = 0;
    for (int i = 0; i + 1 < hex.size(); i += 2) {
        dump += hex.midRef(i, 2);
        ++pairs;
        // The separator left after the last pair is trimmed below.
        dump += pairs % 16 == 0 ? QLatin1Char('\n') : QLatin1Char(' ');
    }
    return dump.trimmed();
}

QString proposeRuleFileName(const QString &key, const std::vector<algPlatform::GrpcTypes::ProtocolRuleFileInfo> &rules)
{
    auto listed = [&rules](const QString &name) {
        for (const auto &rule : rules) {
            if (QString::fromStdString(rule.file_name).compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };
    QString proposal = key + QStringLiteral(".json");
    // With tcp.json and TCP_2.json listed, the key "tcp" gives tcp_3.json.
    for (int n = 2; listed(proposal); ++n)
        proposal = QStringLiteral("%1_%2.json").arg(key).arg(n);
    return proposal;
}

QString ruleTextForEditor(const std::string &bytes)
{
    const QString text = QString::fromStdString(bytes);
    QString shown;
    shown.reserve(text.size());
    int backslashes = 0;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        const bool mangled = u == 0x00A0 || u == 0x2028 || u == 0x2029 || u == 0xFDD0 || u == 0xFDD1;
        if (mangled && backslashes % 2 == 0)
            shown += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else
            shown += c;
        backslashes = c == QLatin1Char('\\') ? backslashes + 1 : 0;
    }
    return shown;
}

bool ruleUsesCrlf(const std::string &bytes)
{
    const std::size_t feed = bytes.find('\n');
    return feed != std::string::npos && feed > 0 && bytes[feed - 1] == '\r';
}

std::string ruleBytesForText(const QString &text, bool crlf)
{
    QString sent = text;
    // A text that already held CRLF would get a second carriage return here.
    if (crlf)
        sent.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return sent.toStdString();
}

} // namespace rq6protocols
