/*
 * Works out names for new protocol entries and tells which registered capabilities fit a
 * direction. A type is first turned into a plain base name, which is then made unique against the
 * draft's list for that direction. The functions share no state and leave the draft unchanged, so
 * they can be called in any order.
 */
#include "protocols/ProtocolCreation.h"

#include <QSet>

namespace rq6protocols {

using algPlatform::GrpcTypes::ProtocolCapabilityInfo;
using nlohmann::json;

QString protocolNameFromType(const QString &type)
{
    QString name = type.trimmed().toLower();
    // Letters of any script count as letters here, not just ASCII. " Modbus TCP/RTU " has become
    // "modbus tcp/rtu" above and turns into "modbus_tcp_rtu".
    for (QChar &c : name) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('_') && c != QLatin1Char('-'))
            c = QLatin1Char('_');
    }
    // One pass is not enough for long runs: "____" becomes "__" first and "_" only in the second
    // round.
    while (name.contains(QLatin1String("__")))
        name.replace(QLatin1String("__"), QLatin1String("_"));
    while (name.startsWith(QLatin1Char('_')))
        name.remove(0, 1);
    while (name.endsWith(QLatin1Char('_')))
        name.chop(1);
    return name.isEmpty() ? QStringLiteral("protocol") : name;
}

QString uniqueProtocolName(const json &draft, const QString &baseName, int direction)
{
    const QString base = baseName.isEmpty() ? QStringLiteral("protocol") : baseName;
    QSet<QString> used;
    const char *listKey = direction == 0 ? "triggers" : "publishers";
    if (draft.is_object()) {
        auto list = draft.find(listKey);
        if (list != draft.end() && list->is_array()) {
            for (const auto &entry : *list) {
                if (!entry.is_object())
                    continue;
                auto name = entry.find("name");
                // An entry without a text "name" is known by its "protocol" value, so that value
                // counts as taken too.
                if (name == entry.end() || !name->is_string())
                    name = entry.find("protocol");
                if (name != entry.end() && name->is_string())
                    used.insert(QString::fromStdString(name->get<std::string>()));
            }
        }
    }
    // The comparison is case-sensitive: "PLC" does not block "plc".
    if (!used.contains(base))
        return base;
    // Numbering starts at 2 because the bare name counts as the first: with "plc" and "plc_2"
    // taken, the result is "plc_3".
    for (int n = 2; n <= 999999; ++n) {
        const QString candidate = QStringLiteral("%1_%2").arg(base).arg(n);
        if (!used.contains(candidate))
            return candidate;
    }
    return base + QStringLiteral("_new");
}

bool capabilityMatchesDirection(const ProtocolCapabilityInfo &capability, int direction)
{
    const QString d = QString::fromStdString(capability.direction).trimmed().toLower();
    if (d.isEmpty())
        return true;
    if (direction == 0)
        return d == QLatin1String("trigger");
    return d == QLatin1String("forward") || d == QLatin1String("publisher");
}

bool capabilityListContains(const std::vector<ProtocolCapabilityInfo> &list, int direction, const QString &name,
                            RegisteredKind kind)
{
    const std::string wanted = name.toStdString();
    for (const auto &capability : list) {
        if (capabilityMatchesDirection(capability, direction) && sameRegisteredName(capability.name, wanted, kind))
            return true;
    }
    return false;
}

QString templateCodecType(const ProtocolTemplate &source)
{
    if (!source.options.is_object())
        return {};
    auto codec = source.options.find("codec_type");
    if (codec == source.options.end() || !codec->is_string())
        return {};
    return QString::fromStdString(codec->get<std::string>()).trimmed();
}

} // namespace rq6protocols
