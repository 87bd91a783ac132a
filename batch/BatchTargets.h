#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace rq6batch {

// One center a batch run works on.
struct BatchTarget {
    QString label;    // host, or "host:port" when the port is not the default one; IPv6 without brackets
    std::string host; // without brackets: a name as written, an address in its one normalised form (what is sent)
    quint16 port = 0;
};

constexpr int kMaxBatchTargets = 4096;

// The whole target list: lines, separators, comments, ranges, ports and de-duplication. An empty result means
// failure, with the reason in *error.
std::vector<BatchTarget> parseBatchTargetText(const QString &text, quint16 defaultPort, QString *error = nullptr);

bool parseTargetToken(const QString &token, quint16 defaultPort, std::vector<BatchTarget> &out,
                      QString *error = nullptr);
bool parseTargetAddress(const QString &token, quint16 defaultPort, BatchTarget &out, QString *error = nullptr);
bool splitHostPort(const QString &text, quint16 defaultPort, QString &host, quint16 &port, QString *error = nullptr);
bool parseIpv4(const QString &text, quint32 &value);
bool parseTargetPort(const QString &text, quint16 &port, QString *error = nullptr);
QString formatIpv4(quint32 value);

// The host as a gRPC target wants it before ":port": an IPv6 literal in brackets, anything else unchanged.
std::string grpcHost(const std::string &host);

} // namespace rq6batch
