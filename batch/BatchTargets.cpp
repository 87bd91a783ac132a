/*
 * Turns the typed target list into records of host, port and label. parseBatchTargetText cuts the
 * text into lines and tokens, parseTargetToken expands a range or passes a single address to
 * parseTargetAddress, and splitHostPort separates and checks host and port. A failure travels back
 * as false with a translated reason, and the first bad token discards the whole list. grpcHost is
 * applied later, when a connection is made, because the stored hosts carry no brackets.
 */
#include "batch/BatchTargets.h"
#include "batch/BatchText.h"

#include "outside/HostAddress.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace rq6batch {
namespace {

void setError(QString *error, const QString &text) {
    // The error pointer is optional in the public functions, so messages are written through this
    // null check.
    if (error) *error = text;
}

// Plain decimal digits only: a sign or blanks inside are not a number here.
bool parseDecimal(const QString &text, int maxDigits, uint &value) {
    // The digit limit also keeps toUInt from overflowing. Leading zeros count towards it: with a
    // limit of 5, "00080" is read as 80 and "000080" is refused.
    if (text.isEmpty() || text.size() > maxDigits) return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    value = text.toUInt();
    return true;
}

// The last byte of a short range end, in the same strict form as the bytes of an address: no leading zeros.
bool parseLastByte(const QString &text, uint &value) {
    // The value is already written when a later test fails ("256" leaves 256 behind), so use it
    // only after true. A lone "0" passes, "05" does not.
    return parseDecimal(text, 3, value) && value <= 255 && (text.size() == 1 || text.at(0) != QLatin1Char('0'));
}

bool hasControlCharacter(const QString &text) {
    // Format characters include the zero-width space, which can come along with pasted text and
    // which the blank test in splitHostPort does not match.
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) return true;
    return false;
}

// The host as it is connected to and shown: an IPv6 literal in its shortest form with its zone, an IPv4 address in
// the one dotted form (the resolver would read "19.20" or "010.0.0.1" as some other address), a name as written.
bool normalizeHost(QString &host, QString *error) {
    const std::string text = host.toStdString();
    if (host.contains(QLatin1Char(':'))) {
        const auto v6 = rq6outside::normalizedIpv6(text);
        if (!v6) {
            setError(error, batchText("IPv6 地址格式错误"));
            return false;
        }
        host = QString::fromStdString(*v6);
        return true;
    }
    if (rq6outside::looksLikeIpv4(text)) {
        const auto v4 = rq6outside::parseIpv4(text);
        if (!v4) {
            setError(error, batchText("IPv4 地址格式错误"));
            return false;
        }
        host = QString::fromStdString(rq6outside::formatIpv4(*v4));
    }
    return true;
}

QString cutComment(const QString &text) {
    const int hash = text.indexOf(QLatin1Char('#'));
    return (hash < 0 ? text : text.left(hash)).trimmed();
}

// One arg() call: a host with a zone like "%1" must not be taken for a place holder of the port.
QString labelFor(const QString &host, quint16 port, quint16 defaultPort) {
    return port == defaultPort ? host : QStringLiteral("%1:%2").arg(host, QString::number(port));
}

} // namespace

bool parseIpv4(const QString &text, quint32 &value) {
    const auto parsed = rq6outside::parseIpv4(text.trimmed().toStdString());
    if (!parsed) return false;
    value = *parsed;
    return true;
}

QString formatIpv4(quint32 value) {
    return QString::fromStdString(rq6outside::formatIpv4(value));
}

bool parseTargetPort(const QString &text, quint16 &port, QString *error) {
    uint value = 0;
    // Five digits still allow 99999, hence the upper bound. The port is left unchanged on failure.
    if (!parseDecimal(text.trimmed(), 5, value) || value < 1 || value > 65535) {
        setError(error, batchText("端口必须是 1 到 65535 之间的整数"));
        return false;
    }
    port = static_cast<quint16>(value);
    return true;
}

bool splitHostPort(const QString &input, quint16 defaultPort, QString &host, quint16 &port, QString *error) {
    const QString text = input.trimmed();
    QString h;
    // Host and port are collected in locals and handed over at the very end, so a refused input
    // leaves the caller's values as they were.
    quint16 p = defaultPort;
    if (text.startsWith(QLatin1Char('['))) {
        const int close = text.indexOf(QLatin1Char(']'));
        // A missing bracket gives -1 and "[]" gives 1; both are refused. For "[::1]:50052" close
        // is 4, the host is the 3 characters "::1" and the rest is ":50052".
        if (close < 2) {
            setError(error, batchText("IPv6 地址格式错误"));
            return false;
        }
        h = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1).trimmed();
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':'))) {
                setError(error, batchText("地址端口格式错误"));
                return false;
            }
            if (!parseTargetPort(rest.mid(1), p, error)) return false;
        }
    } else if (text.count(QLatin1Char(':')) == 1) {
        const int colon = text.indexOf(QLatin1Char(':'));
        h = text.left(colon).trimmed();
        if (!parseTargetPort(text.mid(colon + 1), p, error)) return false;
    } else {
        h = text; // no colon, or a bare IPv6 address
    }
    static const QRegularExpression blank(QStringLiteral("\\s"));
    if (h.isEmpty() || h.contains(blank) || hasControlCharacter(h)) {
        setError(error, batchText("中台地址不能为空且不能包含空格"));
        return false;
    }
    // Brackets belong around an address, never inside a host: "[[0]" would be sent as the target "[0:50051".
    if (h.contains(QLatin1Char('[')) || h.contains(QLatin1Char(']'))) {
        setError(error, batchText("地址端口格式错误"));
        return false;
    }
    if (!normalizeHost(h, error)) return false;
    host = h;
    port = p;
    return true;
}

bool parseTargetAddress(const QString &token, quint16 defaultPort, BatchTarget &out, QString *error) {
    const QString text = cutComment(token.trimmed());
    // An empty token returns false without a reason, whereas parseTargetToken accepts it as zero
    // targets.
    if (text.isEmpty()) return false;
    QString host;
    quint16 port = 0;
    if (!splitHostPort(text, defaultPort, host, port, error)) return false;
    out.host = host.toStdString();
    out.port = port;
    out.label = labelFor(host, port, defaultPort);
    return true;
}

// Appends to out without clearing it, and adds nothing when it returns false, because the range
// checks all come before the first push_back.
bool parseTargetToken(const QString &input, quint16 defaultPort, std::vector<BatchTarget> &out, QString *error) {
    const QString token = cutComment(input.trimmed());
    if (token.isEmpty()) return true;
    int mark = token.indexOf(QLatin1Char('~'));
    if (mark < 0) mark = token.indexOf(QLatin1Char('-'));
    auto single = [&] {
        BatchTarget target;
        if (!parseTargetAddress(token, defaultPort, target, error)) return false;
        out.push_back(std::move(target));
        return true;
    };
    if (mark < 0) return single();

    const QString startText = token.left(mark).trimmed();
    QString rest = token.mid(mark + 1).trimmed();
    quint32 start = 0;
    if (!parseIpv4(startText, start)) {
        // A dotted address in an old form ("010.0.0.1-5") starts no host name; a name may start with digits
        // ("1-a.example") but not with a dotted number.
        if (startText.contains(QLatin1Char('.')) && rq6outside::looksLikeIpv4(startText.toStdString())) {
            setError(error, batchText("IPv4 地址格式错误"));
            return false;
        }
        // Host names may contain hyphens; only "~" insists on a range.
        if (token.at(mark) == QLatin1Char('-')) return single();
        setError(error, batchText("IP 范围起始地址必须是 IPv4 地址"));
        return false;
    }
    quint16 port = defaultPort;
    const int colon = rest.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        if (!parseTargetPort(rest.mid(colon + 1), port, error)) return false;
        rest = rest.left(colon).trimmed();
    }
    quint32 end = 0;
    if (!parseIpv4(rest, end)) {
        uint lastByte = 0;
        if (!parseLastByte(rest, lastByte)) {
            setError(error, batchText("IP 范围结束地址应为完整 IPv4 或最后一段（例如 10-30）"));
            return false;
        }
        end = (start & 0xFFFFFF00u) | lastByte;
    }
    if (end < start) {
        setError(error, batchText("IP 范围结束地址不能小于起始地址"));
        return false;
    }
    if (quint64(end) - start + 1 > quint64(kMaxBatchTargets)) {
        setError(error, batchText("单个 IP 范围最多可展开 %1 台设备").arg(kMaxBatchTargets));
        return false;
    }
    for (quint64 a = start; a <= end; ++a) {
        const QString host = formatIpv4(static_cast<quint32>(a));
        out.push_back({labelFor(host, port, defaultPort), host.toStdString(), port});
    }
    return true;
}

std::vector<BatchTarget> parseBatchTargetText(const QString &text, quint16 defaultPort, QString *error) {
    static const QRegularExpression lineBreaks(QStringLiteral("[\r\n]+"));
    static const QRegularExpression separators(QStringLiteral("[,;，；]+"));
    std::vector<BatchTarget> targets;
    QSet<QString> seen;
    std::vector<BatchTarget> produced;
    for (const QString &rawLine : text.split(lineBreaks, Qt::SkipEmptyParts)) {
        // Comments are cut before the separators are applied, so a comma inside a comment starts
        // no new token.
        const QString line = cutComment(rawLine);
        if (line.isEmpty()) continue;
        for (const QString &token : line.split(separators, Qt::SkipEmptyParts)) {
            produced.clear();
            QString tokenError;
            if (!parseTargetToken(token, defaultPort, produced, &tokenError)) {
                setError(error, batchText("地址“%1”无效：%2").arg(token.trimmed(), tokenError));
                return {};
            }
            for (BatchTarget &target : produced) {
                const QString key =
                    QString::fromStdString(target.host).toLower() + QLatin1Char(':') + QString::number(target.port);
                if (seen.contains(key)) continue;
                seen.insert(key);
                targets.push_back(std::move(target));
                // The limit counts distinct targets over all tokens, so repeated addresses do not
                // use it up.
                if (targets.size() > std::size_t(kMaxBatchTargets)) {
                    setError(error, batchText("所有输入最多可展开 %1 台设备").arg(kMaxBatchTargets));
                    return {};
                }
            }
        }
    }
    // Reached with nothing when the text holds only blanks, separators or comments.
    if (targets.empty()) setError(error, batchText("请至少填写一个中台 IP"));
    return targets;
}

std::string grpcHost(const std::string &host) {
    // A host that already starts with a bracket is returned unchanged, so applying this twice does
    // no harm.
    if (host.find(':') == std::string::npos || (!host.empty() && host.front() == '[')) return host;
    return "[" + host + "]";
}

} // namespace rq6batch
