#include "protocols/ProtocolRuleText.h"

namespace rq6protocols {

QString escapeRuleHtml(const QString &text)
{
    QString escaped = text;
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
    for (int n = 2; listed(proposal); ++n)
        proposal = QStringLiteral("%1_%2.json").arg(key).arg(n);
    return proposal;
}

} // namespace rq6protocols
