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

QString localizeBackendError(const QString &text, const TextTranslator &translate = {});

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
