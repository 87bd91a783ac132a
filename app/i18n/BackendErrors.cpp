#include "app/i18n/BackendErrors.h"

#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"

#include <QRegularExpression>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace {

QString tr(const TextTranslator &translate, const QString &text) {
    return translate ? translate(text) : LanguageManager::translate(text);
}

// The translation of `templateText` with its markers filled, or empty when the template has no translation.
QString translatedTemplate(const TextTranslator &translate, const QString &templateText, const QStringList &values) {
    const QString translated = tr(translate, templateText);
    return translated == templateText ? QString() : fillPlaceholders(translated, values);
}

// The values a text holds where its template has markers ("%1", "%2"), ordered by marker number, or nothing when the
// text does not have the template's shape. A value ends at the first occurrence of the fixed text that follows its
// marker: "edge %1-%2" reads "edge dev-0-dev-1" as "dev" and "0-dev-1", which a translation keeping "%1-%2" as
// written shows as it came.
std::optional<QStringList> enclosedValues(const QString &text, const QString &templateText) {
    QStringList pieces; // the fixed texts around the markers
    std::vector<int> numbers;
    int from = 0;
    for (int i = 0; i + 1 < templateText.size(); ++i) {
        const ushort digit = templateText.at(i + 1).unicode();
        if (templateText.at(i) != QLatin1Char('%') || digit < '1' || digit > '9') continue;
        pieces << templateText.mid(from, i - from);
        numbers.push_back(int(digit - '0'));
        from = ++i + 1;
    }
    pieces << templateText.mid(from);
    if (numbers.empty()) return std::nullopt;
    const QString &head = pieces.first();
    const QString &tail = pieces.last();
    if (!text.startsWith(head) || !text.endsWith(tail) || text.size() < head.size() + tail.size()) return std::nullopt;
    const int end = text.size() - tail.size();
    std::map<int, QString> byNumber;
    int at = head.size();
    for (std::size_t m = 0; m < numbers.size(); ++m) {
        const bool last = m + 1 == numbers.size();
        const int next = last ? end : text.indexOf(pieces.at(int(m) + 1), at);
        if (next < 0 || next > end) return std::nullopt;
        byNumber.emplace(numbers[m], text.mid(at, next - at));
        at = next + (last ? 0 : pieces.at(int(m) + 1).size());
    }
    QStringList values;
    for (const auto &entry : byNumber) values << entry.second;
    return values;
}

struct PrefixMessage {
    QLatin1String prefix;
    const char *message;
};

// The center reports these with the failing file or camera behind the prefix.
const PrefixMessage kCameraConfigFailures[] = {
    {QLatin1String("move camera configuration failed:"), "无法移除相机配置，请关闭占用文件后重试：%1"},
    {QLatin1String("persist camera removal failed:"), "保存相机组删除结果失败：%1"},
    {QLatin1String("camera removed; retired camera config cleanup failed:"), "相机组已删除，但归档配置清理失败：%1"},
};

const QLatin1String kNameConflictPrefixes[] = {
    QLatin1String("camera_name already exists:"),
    QLatin1String("virtual camera name already exists:"),
};

// The center's own Chinese messages with one embedded value; they change only where a translation exists.
const char *const kEnclosedTemplates[] = {
    "共 %1 字节",
    "自定义触发协议（规则文件：%1）",
    "自定义转发协议（规则文件：%1）",
    "未知取值源 \"%1\"（可用：req/res/ctx/var/item/block/index/count）",
    "未知过滤器 \"%1\"",
    "未知比较符 \"%1\"",
    "\"%1\" 解码后是空串（hex: 后面要写偶数个十六进制字符）",
    "\"%1\" 已被内置协议占用，换一个名字",
    "文件名只能用字母、数字、下划线和减号，不能含 \"%1\"",
};

// The calibration library's English reasons that name cameras, a folder, a count or measured figures; their
// translations live beside the fixed reasons (i18n/calibration_reasons.json).
const char *const kCalibrationTemplates[] = {
    "detected but triangle deviates from nominal by %1mm (> tri_gate)",
    "frame-to-frame jitter %1mm exceeds %2mm; suspect multi-camera TOF interference or camera fault",
    "edge %1-%2 has only 1 covisible pose; capture 1-2 more for calibration stability",
    "failed to write merged cloud %1: %2",
    "need >=2 cameras, found %1",
    "camera \"%1\" has no covisible link to the main group; capture a pose where it and a connected camera both see "
    "the board",
    "specified ref_camera \"%1\" not found in data; fell back to default",
    "specified ref_camera \"%1\" not in the largest connected group; fell back to default",
};

const char *const kValidationTemplates[] = {
    "%1 is required",        "%1 must be a string",    "%1 must not be empty",
    "%1 must be an integer", "%1 is outside 1..65535", "%1 is outside the integer range",
};

// gRPC's bare status word for a peer it could not reach, when the text says nothing more precise.
const QLatin1String kUnreachableMarker("unavailable");

struct ClassMarkers {
    FailureClass kind;
    // The file classes' words are the system phrase's entry in i18n/system_errors.json, which says it in every
    // language, so that a phrase inside a longer text and the class on its own read the same.
    const char *userText;
    std::vector<QLatin1String> markers; // lower case; any one of them names the class
};

// The words each layer uses, as gRPC, c-ares, BoringSSL, QtKeychain/GLib and the C library write them. Checked in this
// order: a TLS or resolver failure is also "failed to connect", and a refused connection often says so too.
const std::vector<ClassMarkers> &failureClasses() {
    static const std::vector<ClassMarkers> table = {
        {FailureClass::SecureChannel,
         "安全连接失败（加密握手或证书未被接受）",
         {QLatin1String("ssl handshake"), QLatin1String("handshake failed"), QLatin1String("ssl_error"),
          QLatin1String("certificate verify failed"), QLatin1String("certificate_verify_failed"),
          QLatin1String("tls handshake"), QLatin1String("tsi_")}},
        {FailureClass::NameNotFound,
         "找不到这个主机名，请检查地址",
         {QLatin1String("dns resolution failed"), QLatin1String("domain name not found"),
          QLatin1String("name or service not known"), QLatin1String("temporary failure in name resolution"),
          QLatin1String("could not resolve"), QLatin1String("host not found"), QLatin1String("ares_enotfound")}},
        {FailureClass::Refused, "对端拒绝连接（服务未启动或端口不对）", {QLatin1String("connection refused")}},
        {FailureClass::TimedOut,
         "连接超时（对端无应答，请检查网络）",
         {QLatin1String("connection timed out"), QLatin1String("connect timed out"),
          QLatin1String("timeout occurred")}},
        {FailureClass::Unreachable,
         "对端不可达（服务未启动或网络不通）",
         {QLatin1String("failed to connect to all addresses"), QLatin1String("network is unreachable"),
          QLatin1String("no route to host"), QLatin1String("host is unreachable"), QLatin1String("host is down"),
          QLatin1String("network is down")}},
        {FailureClass::NoKeyring,
         "未找到系统密钥环服务，密码不会被记住",
         {QLatin1String("org.freedesktop.secrets"), QLatin1String("dbus-launch"),
          QLatin1String("autolaunch d-bus"), QLatin1String("org.freedesktop.dbus.error.serviceunknown"),
          QLatin1String("no keyring"), QLatin1String("secret service")}},
        {FailureClass::DiskFull,
         "No space left on device",
         {QLatin1String("no space left on device"), QLatin1String("disk quota exceeded")}},
        {FailureClass::ReadOnly, "Read-only file system", {QLatin1String("read-only file system")}},
        {FailureClass::PermissionDenied,
         "Permission denied",
         {QLatin1String("permission denied"), QLatin1String("operation not permitted"),
          QLatin1String("access denied")}},
    };
    return table;
}

bool isNetworkClass(FailureClass kind) {
    return kind == FailureClass::SecureChannel || kind == FailureClass::NameNotFound ||
           kind == FailureClass::Refused || kind == FailureClass::TimedOut || kind == FailureClass::Unreachable;
}

// A center that cut a call short: gRPC's words for it, and the client's for an upload it cut. Neither is the user's
// cancel, and "cancelled" alone would read as one.
const QLatin1String kBrokenOffMarkers[] = {
    QLatin1String("cancelled on the server side"),
    QLatin1String("the center broke off the transfer"),
};

// The operating system's own words for a failed file or socket call, as a longer failure text carries them behind a
// path or a step ("/data/a.png (No such file or directory)", "write failed: Connection reset by peer"); their
// translations live beside the gRPC code names in i18n/system_errors.json.
const QLatin1String kSystemPhrases[] = {
    QLatin1String("No such file or directory"), QLatin1String("Permission denied"),
    QLatin1String("No space left on device"),   QLatin1String("Read-only file system"),
    QLatin1String("Is a directory"),            QLatin1String("Not a directory"),
    QLatin1String("File exists"),               QLatin1String("Disk quota exceeded"),
    QLatin1String("File name too long"),        QLatin1String("Input/output error"),
    QLatin1String("Too many open files"),       QLatin1String("Device or resource busy"),
    QLatin1String("Connection reset by peer"),  QLatin1String("Broken pipe"),
    QLatin1String("Connection timed out"),      QLatin1String("Network is unreachable"),
    QLatin1String("No route to host"),          QLatin1String("Socket closed"),
    QLatin1String("Operation not permitted"),   QLatin1String("Too many levels of symbolic links"),
    QLatin1String("Link belongs to another user"),
};

// The text with each system phrase it holds in the language, or empty when it holds none that has a translation. Each
// phrase is looked for once over the text, so the work grows with the text's length only.
QString withSystemPhrasesTranslated(const QString &text, const TextTranslator &translate) {
    QString result = text;
    bool changed = false;
    for (const QLatin1String &phrase : kSystemPhrases) {
        if (!result.contains(phrase)) continue;
        const QString translated = tr(translate, phrase);
        if (translated == phrase) continue;
        result.replace(phrase, translated);
        changed = true;
    }
    return changed ? result : QString();
}

// host:port, a bracketed IPv6 address with its port, optionally behind gRPC's "ipv4:" or "ipv6:" marker. A match
// starts only where a host name starts and a bracket holds no bracket, so that a long run of name characters or of
// open brackets is scanned once rather than once from each of its characters: however long a center's text, the
// window showing it does not stall.
const QRegularExpression &peerAddressPattern() {
    static const QRegularExpression pattern = [] {
        QRegularExpression expression(
            QStringLiteral(R"((?<![A-Za-z0-9_.-])(?:ipv[46]:)?((?:\[[^\[\]]+\]|[A-Za-z0-9_.-]+):\d+))"));
        expression.optimize(); // compiled here, once, before any thread matches against it
        return expression;
    }();
    return pattern;
}

QString peerAddressIn(const QString &text) {
    const QRegularExpressionMatch match = peerAddressPattern().match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

// A missed deadline in the words of what was awaited.
QString timeoutText(Awaited awaited) {
    switch (awaited) {
    case Awaited::Heartbeat: return QStringLiteral("中台未及时应答心跳");
    case Awaited::Listing: return QStringLiteral("中台未及时应答读取，请稍后重试");
    case Awaited::Nothing: return QStringLiteral("等待超时");
    case Awaited::Request: break;
    }
    return QStringLiteral("请求超时：操作可能仍在后端执行，请稍后查看结果或重试");
}

// Each separator tried costs lookups over the whole text; a text with more separators than any real message nests is a
// dump, and trying every one of them would take time growing with the square of its length.
constexpr int kMaxSegmentSeparators = 16;

QString localizeSegments(const QString &text, const TextTranslator &translate) {
    const QLatin1String separator(": ");
    int tried = 0;
    for (int at = text.indexOf(separator); at >= 0 && tried < kMaxSegmentSeparators;
         at = text.indexOf(separator, at + 1), ++tried) {
        const QString head = text.left(at);
        const QString tail = text.mid(at + separator.size());
        const QString translatedTail = tr(translate, tail);
        if (translatedTail != tail) return head + separator + translatedTail;
        const QString validation = translateValidationMessage(tail, translate);
        if (!validation.isEmpty()) return head + separator + validation;
        const QString whole = translatedTemplate(translate, head + QLatin1String(": %1"), {tail});
        if (!whole.isEmpty()) return whole;
    }
    return QString();
}

} // namespace

FailureClass failureClassOf(const QString &raw) {
    const QString lower = raw.toLower();
    for (const ClassMarkers &entry : failureClasses())
        for (const QLatin1String &marker : entry.markers)
            if (lower.contains(marker)) return entry.kind;
    return FailureClass::Other;
}

QString failureClassText(FailureClass kind) {
    for (const ClassMarkers &entry : failureClasses())
        if (entry.kind == kind) return QString::fromUtf8(entry.userText);
    return QString();
}

QString failureToolTip(const QString &raw, const QString &shown) {
    return raw.trimmed() == shown.trimmed() ? QString() : raw;
}

QString unbrokenAddress(const QString &address) {
    static const QChar kWordJoiner(0x2060);
    QString result;
    result.reserve(address.size() + 8);
    for (const QChar c : address) {
        result += c;
        if (c == QLatin1Char('-') || c == QLatin1Char('/') || c == QLatin1Char(':')) result += kWordJoiner;
    }
    return result;
}

// A name without a port ("name=no-such-center.invalid" in a resolver's words) is a host when it reads as one: labels
// joined by dots, a letter opening the last; only one with a hyphen in it can break, so only such a one is marked. A
// sentence's closing dot is no part of it.
namespace {
QString bareHostIn(const QString &name) {
    static const QRegularExpression hostName(QStringLiteral(
        R"(^[A-Za-z0-9_]+(?:-+[A-Za-z0-9_]+)*(?:\.[A-Za-z0-9_]+(?:-+[A-Za-z0-9_]+)*)*\.[A-Za-z][A-Za-z0-9_-]*$)"));
    QString host = name;
    while (host.endsWith(QLatin1Char('.'))) host.chop(1);
    if (!host.contains(QLatin1Char('-')) || !hostName.match(host).hasMatch()) return QString();
    return host;
}
} // namespace

QString withUnbrokenAddresses(const QString &text) {
    static const QChar kBreakHere(0x200B);
    static const QRegularExpression hostShape(QStringLiteral("[A-Za-z.\\[]"));
    // peerAddressPattern with the port made optional.
    static const QRegularExpression hostOrAddress = [] {
        QRegularExpression expression(QStringLiteral(
            R"((?<![A-Za-z0-9_.-])(?:ipv[46]:)?((?:\[[^\[\]]+\]|[A-Za-z0-9_.-]+)(:\d+)?))"));
        expression.optimize();
        return expression;
    }();
    const QString plain = withoutBreakMarks(text);
    QString result;
    int from = 0;
    for (auto matches = hostOrAddress.globalMatch(plain); matches.hasNext();) {
        const QRegularExpressionMatch match = matches.next();
        QString address = match.captured(1);
        if (match.capturedLength(2) > 0) {
            // A time of day ("10:30") has the shape too; a host has a letter, a dot or brackets.
            const QString host = address.left(address.lastIndexOf(QLatin1Char(':')));
            if (!host.contains(hostShape)) continue;
        } else {
            address = bareHostIn(address);
            if (address.isEmpty()) continue;
        }
        const int at = match.capturedStart(1);
        const int end = at + address.size();
        result += plain.mid(from, at - from);
        if (at > 0 && !plain.at(at - 1).isSpace()) result += kBreakHere;
        result += unbrokenAddress(address);
        // A bare name's closing dot or comma stays with it.
        const bool punctuationAfter = match.capturedLength(2) == 0 && end < plain.size() && plain.at(end).isPunct();
        if (end < plain.size() && !plain.at(end).isSpace() && !punctuationAfter) result += kBreakHere;
        from = end;
    }
    return result + plain.mid(from);
}

QString withoutBreakMarks(const QString &text) {
    QString result = text;
    result.remove(QChar(0x2060));
    result.remove(QChar(0x200B));
    return result;
}

QStringList systemPhrases() {
    QStringList phrases;
    for (const QLatin1String &phrase : kSystemPhrases) phrases << phrase;
    return phrases;
}

QStringList backendErrorTemplates() {
    QStringList templates;
    const auto add = [&templates](const auto &list) {
        for (const char *templateUtf8 : list) templates << QString::fromUtf8(templateUtf8);
    };
    add(kEnclosedTemplates);
    add(kCalibrationTemplates);
    add(kValidationTemplates);
    return templates;
}

QString translateEnclosedMessage(const QString &text, const QString &templateText, const TextTranslator &translate) {
    const std::optional<QStringList> values = enclosedValues(text, templateText);
    return values ? translatedTemplate(translate, templateText, *values) : QString();
}

QString translateValidationMessage(const QString &text, const TextTranslator &translate) {
    for (const char *templateUtf8 : kValidationTemplates) {
        const QString templateText = QString::fromUtf8(templateUtf8);
        const QString suffix = templateText.mid(2);
        if (!text.endsWith(suffix) || text.size() <= suffix.size()) continue;
        const QString result = translatedTemplate(translate, templateText, {text.left(text.size() - suffix.size())});
        if (!result.isEmpty()) return result;
    }
    return QString();
}

QString localizeBackendError(const QString &text, Awaited awaited, const TextTranslator &translate) {
    if (text.isEmpty()) return text;

    for (const QLatin1String &prefix : kNameConflictPrefixes) {
        if (text.startsWith(prefix, Qt::CaseInsensitive))
            return tr(translate, QStringLiteral("相机组名称已存在: %1")).arg(text.mid(prefix.size()).trimmed());
    }
    for (const PrefixMessage &failure : kCameraConfigFailures) {
        if (text.startsWith(failure.prefix))
            return tr(translate, QString::fromUtf8(failure.message)).arg(text.mid(failure.prefix.size()).trimmed());
    }

    const QString whole = tr(translate, text);
    if (whole != text) return whole;

    if (text.contains(QLatin1String("deadline exceeded"), Qt::CaseInsensitive))
        return tr(translate, timeoutText(awaited));

    // A network failure names its peer, which the user may have mistyped; the layer's words go to the tool tip.
    FailureClass kind = failureClassOf(text);
    if (kind == FailureClass::Other && text.contains(kUnreachableMarker, Qt::CaseInsensitive))
        kind = FailureClass::Unreachable;
    if (isNetworkClass(kind)) {
        QString message = tr(translate, failureClassText(kind));
        const QString peer = peerAddressIn(text);
        if (!peer.isEmpty()) message += QStringLiteral(" (%1)").arg(unbrokenAddress(peer));
        return message;
    }
    if (kind == FailureClass::NoKeyring) return tr(translate, failureClassText(kind));

    for (const QLatin1String &marker : kBrokenOffMarkers)
        if (text.contains(marker, Qt::CaseInsensitive)) return tr(translate, QStringLiteral("中台中断了传输"));

    const auto enclosedIn = [&](const auto &templates) {
        for (const char *templateUtf8 : templates) {
            const QString enclosed = translateEnclosedMessage(text, QString::fromUtf8(templateUtf8), translate);
            if (!enclosed.isEmpty()) return enclosed;
        }
        return QString();
    };
    for (const QString &enclosed : {enclosedIn(kEnclosedTemplates), enclosedIn(kCalibrationTemplates)})
        if (!enclosed.isEmpty()) return enclosed;

    const QString validation = translateValidationMessage(text, translate);
    if (!validation.isEmpty()) return validation;

    const QString segments = localizeSegments(text, translate);
    if (!segments.isEmpty()) return segments;
    const QString phrases = withSystemPhrasesTranslated(text, translate);
    return phrases.isEmpty() ? text : phrases;
}
