/*
 * Reads loosely typed protocol JSON and decides whether an entry edited in the form clashes with
 * the registered types or with another listener in the draft. The small readers turn missing or
 * mistyped members into fallbacks, so the conflict check can walk the document without validating
 * it first. That check works outward: type, codec and algorithm come first, then, for an enabled
 * entry, the endpoints held by both lists. It stops at the first conflict and reports it as
 * untranslated text plus arguments. No state is kept between calls.
 */
#include "protocols/ProtocolEntryRules.h"

#include "protocols/ProtocolAliases.h"
#include "protocols/ProtocolDocument.h"
#include "protocols/ProtocolDraftOps.h"
#include "protocols/ProtocolJson.h"

#include <climits>

namespace rq6protocols {

using nlohmann::json;

namespace {

// Writes value only on success. Blanks around the digits are accepted, so " 42 " gives 42, while
// empty text, "4.5" and numbers beyond the int range fail.
bool decimalInt(const QString &text, int &value)
{
    bool ok = false;
    const int parsed = text.trimmed().toInt(&ok, 10);
    if (ok)
        value = parsed;
    return ok;
}

// Range-checks before narrowing, so 3000000000 is refused instead of wrapping to a negative int.
// Floating-point numbers are refused too, even 5.0.
bool jsonInt(const json &value, int &out)
{
    // The unsigned test has to come first: is_number_integer() also accepts unsigned values, and
    // one above the int64_t range could pass the check below as a negative number.
    if (value.is_number_unsigned()) {
        const auto v = value.get<uint64_t>();
        if (v > static_cast<uint64_t>(INT_MAX))
            return false;
        out = static_cast<int>(v);
        return true;
    }
    if (value.is_number_integer()) {
        const auto v = value.get<int64_t>();
        if (v < INT_MIN || v > INT_MAX)
            return false;
        out = static_cast<int>(v);
        return true;
    }
    return false;
}

// The result points into document, so it stays usable only while that document is alive and
// unmodified. A member that is missing or not an array gives null.
const json *arrayMember(const json &document, const char *key)
{
    if (!document.is_object())
        return nullptr;
    auto found = document.find(key);
    return found != document.end() && found->is_array() ? &*found : nullptr;
}

// The transport a trigger listens with: the resolved one for a business codec family, else its own type.
QString triggerListenType(const json &entry, const ProtocolTransportInfo &info)
{
    return QString::fromStdString(info.recognized ? info.transport : normalizeTransportType(stringMember(entry, "type")));
}

void setMessage(ProtocolMessage &message, const char *source, QStringList args = {})
{
    message.source = QString::fromUtf8(source);
    message.args = std::move(args);
}

} // namespace

// The fallback covers non-string values only: with fallback 7, the text "abc" gives 0 here,
// whereas intMember gives 7 for a member holding it.
int intFromJson(const json &value, int fallback)
{
    if (value.is_string()) {
        int parsed = 0;
        return decimalInt(QString::fromStdString(value.get<std::string>()), parsed) ? parsed : 0;
    }
    int out = 0;
    return jsonInt(value, out) ? out : fallback;
}

int intMember(const json &object, const char *key, int fallback)
{
    if (!object.is_object())
        return fallback;
    auto member = object.find(key);
    if (member == object.end())
        return fallback;
    int out = fallback;
    if (member->is_string())
        return decimalInt(QString::fromStdString(member->get<std::string>()), out) ? out : fallback;
    return jsonInt(*member, out) ? out : fallback;
}

// A missing member, one of another type and a stored empty string all come back empty, so callers
// cannot tell them apart.
std::string stringMember(const json &object, const char *key)
{
    if (!object.is_object())
        return {};
    auto member = object.find(key);
    return member != object.end() && member->is_string() ? member->get<std::string>() : std::string();
}

QString jsonDisplayText(const json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.is_null())
        return {};
    return QString::fromStdString(dumpProtocolJson(value));
}

bool isEntryEnabled(const json &entry)
{
    if (!entry.is_object())
        return false;
    auto enabled = entry.find("enabled");
    // Only absence defaults to enabled; a member of another type, such as 1 or "true", counts as
    // disabled.
    return enabled == entry.end() || (enabled->is_boolean() && enabled->get<bool>());
}

QString entryDisplayName(const json &entry)
{
    const std::string name = stringMember(entry, "name");
    return QString::fromStdString(!name.empty() ? name : stringMember(entry, "protocol"));
}

std::string optionsCacheKey(const QString &transport, const QString &codec)
{
    // "default" and no codec are one choice: the codec combo shows the one, the loaded entry holds the other.
    QString canonical = normalizeCodecType(codec);
    if (canonical == QLatin1String("default"))
        canonical.clear();
    // The line feed keeps the two parts apart, so "ab" with "c" and "a" with "bc" get different
    // keys.
    return (normalizeTransportType(transport) + QLatin1Char('\n') + canonical).toStdString();
}

bool optionValueFitsRow(const json &value, const ProtocolOptionField &field)
{
    if (!optionValueMatchesType(value, field))
        return false;
    // The combo box writes its choice back as text.
    if (!field.choices.isEmpty())
        return value.is_string();
    const QString kind = field.type.trimmed().toLower();
    if (kind == QLatin1String("double") || kind == QLatin1String("number")) {
        // get<double>() throws on a non-number, so this branch relies on the type check at the top
        // having run.
        const double v = value.get<double>();
        // Replays the trip through the editor's text: 0.1 survives 17 decimals and gets a row,
        // while 1e-20 is written as zero, compares unequal and does not.
        return QString::number(v, 'f', kOptionDoubleDecimals).toDouble() == v;
    }
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>()).size() <= kLineEditMaxLength;
    return true;
}

// The mode matters only for the three types named last. For them "Serve" with blanks around it
// still counts, since the comparison trims and ignores case; the earlier tests answer without
// looking at the mode.
bool isListeningPublisherType(const CapabilityView &view, const QString &type, const QString &mode)
{
    const QString canonical = normalizeTransportType(type);
    if (canonical == QLatin1String("legacy_modbus"))
        return true;
    const auto *capability = view.findTransportCapability(canonical, kPublisherDirection);
    if (capability && capability->listener_transport == "tcp")
        return true;
    return (canonical == QLatin1String("http") || canonical == QLatin1String("udp") ||
            canonical == QLatin1String("tcp_forward")) &&
           mode.trimmed().compare(QLatin1String("serve"), Qt::CaseInsensitive) == 0;
}

bool findFormConflict(const json &document, const CapabilityView &view, const ProtocolFormState &form,
                      const std::function<QString(int)> &algorithmName, ProtocolMessage &message)
{
    // Clearing first means a false result leaves an empty message, whatever the caller passed in.
    message = {};
    if (form.index < 0)
        return false;
    const bool trigger = form.direction == kTriggerDirection;
    const QString type = normalizeTransportType(form.type);
    if (type.isEmpty()) {
        setMessage(message, "协议类型不能为空");
        return true;
    }
    const auto *capability = view.findTransportCapability(type, form.direction);
    // Without a catalog an unknown type is let through, so capability may be null from here on and
    // must be tested before use.
    if (view.hasCapabilityCatalog() && !capability) {
        if (view.isRegisteredIn(type, !trigger))
            setMessage(message, trigger ? "方向冲突：%1 只注册为结果转发协议。" : "方向冲突：%1 只注册为触发监听协议。",
                       {type});
        else
            setMessage(message, "协议类型 %1 未在当前中台注册，可能已删除或名称有误。", {type});
        return true;
    }
    if (trigger) {
        if (capability && !view.capabilitySupportsAlgorithm(*capability, form.algorithm)) {
            setMessage(message, "组合冲突：协议类型 %1 不支持算法 %2。", {type, algorithmName(form.algorithm)});
            return true;
        }
        const QString codec = normalizeCodecType(form.codec);
        // An entry already stored with a business codec on another transport is tolerated while
        // its resolved type and codec still match the form and the codec combo was not touched.
        // Editing just its port therefore raises no codec conflict.
        bool unchanged = false;
        if (const json *triggers = arrayMember(document, "triggers");
            triggers && form.index < static_cast<int>(triggers->size())) {
            const ProtocolTransportInfo stored = resolveTransport((*triggers)[static_cast<size_t>(form.index)]);
            unchanged = stored.recognized && !form.codecTouched && type == QString::fromStdString(stored.transport) &&
                        codec == QString::fromStdString(stored.codec);
        }
        if (isBusinessCodec(codec) && type != QLatin1String("persistent_tcp") && !unchanged) {
            setMessage(message, "组合冲突：%1 业务编解码仅支持长连接 TCP。", {codec});
            return true;
        }
        // An empty codec and "default" mean no specific codec, so they are not looked up in the
        // catalog.
        if (!codec.isEmpty() && codec != QLatin1String("default") && view.hasCapabilityCatalog()) {
            const auto *codecCapability = view.findCodecCapability(codec);
            if (!codecCapability) {
                setMessage(message, "报文编解码 %1 未在当前中台注册，可能已删除。", {codec});
                return true;
            }
            if (!view.capabilitySupportsAlgorithm(*codecCapability, form.algorithm)) {
                setMessage(message, "组合冲突：报文编解码 %1 不支持算法 %2。", {codec, algorithmName(form.algorithm)});
                return true;
            }
        }
    }
    // A disabled entry occupies no endpoint, but the type and codec conflicts above are reported
    // for it all the same.
    if (!form.enabled)
        return false;
    const json *publishers = arrayMember(document, "publishers");
    const json *triggers = arrayMember(document, "triggers");
    if (!trigger) {
        // A publisher that does not listen only needs a target host. It holds no port, so it
        // returns before the endpoint comparisons.
        if (!isListeningPublisherType(view, type, form.mode)) {
            if (form.host.trimmed().isEmpty()) {
                setMessage(message, "主动推送协议必须指定目标地址。");
                return true;
            }
            return false;
        }
        if (!publishers)
            return false;
        const bool udp = type == QLatin1String("udp");
        // The host field is ignored for legacy_modbus; an empty host is compared instead, and the
        // message for a clash with another publisher shows it as "*".
        const QString host = type == QLatin1String("legacy_modbus") ? QString() : form.host.trimmed();
        for (size_t i = 0; i < publishers->size(); ++i) {
            const json &other = (*publishers)[i];
            // form.index counts within the list of the edited direction, so it excludes the entry
            // itself here but must not be applied to the triggers below.
            if (static_cast<int>(i) == form.index || !isEntryEnabled(other))
                continue;
            // TCP and UDP ports are separate, so kind, port and host must all coincide: a TCP and
            // a UDP listener may both use port 9000.
            if (publisherListenKind(other) == (udp ? 2 : 1) && publisherEndpointPort(other) == form.port &&
                hostsOverlap(publisherEndpointHost(other), host)) {
                setMessage(message, "监听冲突：%1:%2 已被同传输类型的服务型转发协议占用。",
                           {host.isEmpty() ? QStringLiteral("*") : host, QString::number(form.port)});
                return true;
            }
        }
        if (triggers) {
            for (const json &other : *triggers) {
                if (!isEntryEnabled(other))
                    continue;
                const ProtocolTransportInfo info = resolveTransport(other);
                if (view.isUdpTrigger(triggerListenType(other, info)) == udp && info.listenPort == form.port &&
                    hostsOverlap(QString::fromStdString(stringMember(other, "listen_host")), host)) {
                    setMessage(message, "监听冲突：%1:%2 与触发协议占用同一端点。", {host, QString::number(form.port)});
                    return true;
                }
            }
        }
        return false;
    }
    if (!triggers)
        return false;
    const QString host = form.host.trimmed();
    // Whether a trigger is UDP comes from the capability view, for the edited entry and the stored
    // ones alike, so both sides are judged by the same rule.
    const bool udp = view.isUdpTrigger(type);
    for (size_t i = 0; i < triggers->size(); ++i) {
        const json &other = (*triggers)[i];
        if (static_cast<int>(i) == form.index || !isEntryEnabled(other))
            continue;
        // The port comes from the resolved transport, while the host is read from the entry's own
        // "listen_host".
        const ProtocolTransportInfo info = resolveTransport(other);
        if (view.isUdpTrigger(triggerListenType(other, info)) == udp &&
            hostsOverlap(QString::fromStdString(stringMember(other, "listen_host")), host) &&
            info.listenPort == form.port) {
            setMessage(message, "监听冲突：%1:%2 已被另一条触发协议占用。", {host, QString::number(form.port)});
            return true;
        }
    }
    // The trigger-side counterpart of the publisher check above, so a clash between the two lists
    // can be found while editing either entry. No index is skipped, as the edited entry is not in
    // this list.
    if (publishers) {
        for (const json &other : *publishers) {
            if (isEntryEnabled(other) && publisherListenKind(other) == (udp ? 2 : 1) &&
                publisherEndpointPort(other) == form.port && hostsOverlap(publisherEndpointHost(other), host)) {
                setMessage(message, "监听冲突：%1:%2 与服务型转发协议占用同一端点。", {host, QString::number(form.port)});
                return true;
            }
        }
    }
    return false;
}

} // namespace rq6protocols
