#pragma once

#include "protocols/ProtocolCapabilities.h"
#include "protocols/ProtocolOptionField.h"

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

// Reading entry values the way the entry form shows them, and judging an entry as edited in the form against the
// registered types and the rest of the draft. Plain values in, plain values out; no widget is touched.
namespace rq6protocols {

// JSON accessors. A string gives the decimal integer of its trimmed text (0 when it is none); an integer its value;
// anything else the fallback.
int intFromJson(const nlohmann::json &value, int fallback);
// An integer member, or a string member that reads as a decimal integer; else the fallback.
int intMember(const nlohmann::json &object, const char *key, int fallback);
std::string stringMember(const nlohmann::json &object, const char *key);
// A string as it is, a boolean as "true"/"false", null as empty, anything else as compact JSON.
QString jsonDisplayText(const nlohmann::json &value);

// An element counts as enabled when it has no "enabled" or it is the boolean true.
bool isEntryEnabled(const nlohmann::json &entry);
// "name" when not empty, else "protocol" (possibly empty).
QString entryDisplayName(const nlohmann::json &entry);

// The key of the per-entry options cache: canonical transport and codec ("default" counting as none), joined by a
// line feed.
std::string optionsCacheKey(const QString &transport, const QString &codec);

// Whether a stored value gets a row: it fits the field's type and range, and the row's editor shows it and writes it
// back unchanged. A double finer than the 17 decimals of the spin box, a text longer than a line edit holds and a
// non-string value of a field with fixed choices stay in the advanced JSON instead.
bool optionValueFitsRow(const nlohmann::json &value, const ProtocolOptionField &field);
constexpr int kOptionDoubleDecimals = 17;
constexpr int kLineEditMaxLength = 32767;

// A publisher type, as edited, that listens: legacy Modbus, a registered TCP listener, or a forwarder in serve mode.
bool isListeningPublisherType(const CapabilityView &view, const QString &type, const QString &mode);

// A message as its untranslated source text and the arguments to fill in after translating it.
struct ProtocolMessage {
    QString source;
    QStringList args;
};

// The entry being edited, as the form shows it.
struct ProtocolFormState {
    int direction = 0;
    int index = -1;
    QString type;  // value of the type combo
    QString codec; // value of the codec combo
    int algorithm = 1;
    bool codecTouched = false;
    bool enabled = true;
    QString host; // host field, untrimmed
    int port = 0;
    QString mode = QStringLiteral("push"); // the form's value of option "mode"
};

// The first conflict of the edited entry with the registered types and the draft's other listeners; false when
// there is none. `algorithmName` names an algorithm in the messages.
bool findFormConflict(const nlohmann::json &document, const CapabilityView &view, const ProtocolFormState &form,
                      const std::function<QString(int)> &algorithmName, ProtocolMessage &message);

} // namespace rq6protocols
