#pragma once

#include "client/CenterTypes.h"

#include <QString>
#include <nlohmann/json.hpp>

#include <vector>

// What a center registered (trigger, publisher and codec types with the algorithms they serve) seen through an
// optional algorithm filter. The filter only narrows what is listed and offered; it never drops draft entries.
namespace rq6protocols {

struct CapabilityView {
    const algPlatform::GrpcTypes::ProtocolConfigSnapshotInfo &snapshot;
    const std::vector<algPlatform::GrpcTypes::AlgorithmDescriptor> &catalog;
    int algorithmType = -1; // -1: no filter

    // Key of an algorithm: the catalogue's (unless blank or numeric), else the built-in one, else empty.
    QString algorithmKey(int id) const;
    // The catalogue's Chinese name, else the built-in label; empty when neither knows the id.
    QString algorithmName(int id) const;
    // The catalogue's English name of the algorithm, empty where it gives none.
    QString algorithmEnglishName(int id) const;
    bool hasCapabilityCatalog() const;
    bool capabilitySupportsAlgorithm(const algPlatform::GrpcTypes::ProtocolCapabilityInfo &capability, int id) const;
    bool capabilityMatchesFilter(const algPlatform::GrpcTypes::ProtocolCapabilityInfo &capability, int direction) const;
    bool codecSupportsFilter(const QString &codec) const;
    bool entryMatchesFilter(const nlohmann::json &entry, int direction) const;
    // First capability of the direction registered under the type (sameRegisteredName); null when none.
    const algPlatform::GrpcTypes::ProtocolCapabilityInfo *findTransportCapability(const QString &type,
                                                                                  int direction) const;
    const algPlatform::GrpcTypes::ProtocolCapabilityInfo *findCodecCapability(const QString &codec) const;
    bool isRegisteredIn(const QString &type, bool triggers) const;
    // A trigger type that listens on UDP.
    bool isUdpTrigger(const QString &type) const;
    // What the creation dialog may offer under the filter.
    algPlatform::GrpcTypes::ProtocolConfigSnapshotInfo capabilitiesForCreation() const;

private:
    bool filtered() const { return algorithmType != -1; }
    bool listsAndSupports(const algPlatform::GrpcTypes::ProtocolCapabilityInfo &capability) const;
};

// A publisher type that serves any algorithm.
bool isGenericPublisherType(const QString &type);

// A rule the user wrote on the center: its save promises that it can be chosen, so without an algorithm list it is
// offered whatever the algorithm.
bool isCustomTypeForEveryAlgorithm(const algPlatform::GrpcTypes::ProtocolCapabilityInfo &capability);

// A long-connection trigger registered for no algorithm: it serves one only through a business codec, so under an
// algorithm filter an entry made from it alone, without a codec, is not listed.
bool isGenericTrigger(const algPlatform::GrpcTypes::ProtocolCapabilityInfo &capability);

// What lists call a registered type: its display name, or its type name when the center (or a filter) left it blank.
std::string capabilityTitle(const algPlatform::GrpcTypes::ProtocolCapabilityInfo &capability);

} // namespace rq6protocols
