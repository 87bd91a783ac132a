#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Turns failure texts from a center, a camera group or the gRPC layer into user messages in the current language.
// Known texts are translated, a missed deadline and an unreachable peer get a plain explanation (with the peer's
// address when the text names one), compound texts are translated piece by piece, and the operating system's words
// for a failed file or socket call ("No such file or directory") are translated where they stand. A text that none
// of this improves comes back unchanged, so no detail is lost. Safe on any thread.
//
// Every function takes the translation to use; by default LanguageManager::translate.
using TextTranslator = std::function<QString(const QString &)>;

// What a caller waited for when its deadline passed. Only a request may still be running on the center; a heartbeat
// or a read that went unanswered started nothing there, and its timeout must not read as if it had. There is no
// default: each caller knows what it asked, and a guess would tell a read as a request.
enum class Awaited {
    Request,   // the center was asked to do something
    Heartbeat, // the periodic check that a camera or center still answers
    Listing,   // a read: a list, a scan, a status, a version, a configuration
    Nothing,   // no call of ours: a text of what happened elsewhere (a center's state, last error or label, the
               // system's words for a file), whose timeout is that side's own wait
};

QString localizeBackendError(const QString &text, Awaited awaited, const TextTranslator &translate = {});

// The translated template with the values that the text encloses, when the text has the shape of the template
// (fixed text around its markers "%1", "%2", ...) and the template has a translation; otherwise empty.
QString translateEnclosedMessage(const QString &text, const QString &templateText,
                                 const TextTranslator &translate = {});

// The operating system's words for a failed file or socket call that are translated wherever a text holds them.
QStringList systemPhrases();

// Every template with markers whose filled-in texts localizeBackendError translates: the center's own messages, the
// calibration library's reasons and the field validation messages.
QStringList backendErrorTemplates();

// A field validation message of the center ("<field> is required", "<field> must be a string", ...) translated
// with its field name; otherwise empty.
QString translateValidationMessage(const QString &text, const TextTranslator &translate = {});

// The failures a user can cause or mend, whichever layer reports them (gRPC, the resolver, TLS, the keyring library,
// the operating system): each is said in the user's words, and its raw text goes only to a tool tip and the record.
enum class FailureClass {
    Other,            // none of these: the text is shown as localizeBackendError makes it
    NameNotFound,     // the host name does not resolve
    Refused,          // the peer answered and refused the connection
    Unreachable,      // no route, network down, or no answer from any address
    TimedOut,         // the connection attempt went unanswered
    SecureChannel,    // the TLS handshake or the peer's certificate failed
    NoKeyring,        // no secret service runs (or it cannot be started) to keep a password
    DiskFull,         // no space left, or a quota exceeded
    PermissionDenied, // the user may not read or write there
    ReadOnly,         // the file system is mounted read-only
};

// The class of a raw failure text; Other when it names none of them.
FailureClass failureClassOf(const QString &raw);

// The untranslated user words for a class (translate before showing); empty for Other.
QString failureClassText(FailureClass kind);

// The raw failure text for a tool tip or the record beside `shown`, the user's words made of it; empty when they are
// the same text.
QString failureToolTip(const QString &raw, const QString &shown);

// A host name, address or path that the line breaker keeps on one line: a word joiner follows each hyphen, slash and
// colon, the places a line may break inside one (a port after its colon).
QString unbrokenAddress(const QString &address);

// The text with every address in it (host:port, a bracketed IPv6 address with its port) kept on one line as
// unbrokenAddress does, and a break allowed right before and after it where no blank stands, so that a bracket or a
// stop beside it does not make it a longer word that breaks anyway. For views that wrap a record of free text.
QString withUnbrokenAddresses(const QString &text);

// The text without the marks that only steer line breaks (word joiners, zero-width spaces): what a copy or a file
// must hold, so that a pasted address is the address.
QString withoutBreakMarks(const QString &text);
