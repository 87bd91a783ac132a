/*
 * Runs the center calls behind loading, saving and resetting a protocol configuration. Each job
 * first connects through the caller's flag, so a connection made by one job serves the next, and
 * later calls wait on a status code of 0. Since the statuses start at -1, a failed connection or
 * an early cancel falls through the remaining steps and returns that default.
 */
#include "protocols/ProtocolCenterJobs.h"

namespace rq6protocols {

using algPlatform::GrpcTypes::Status;

namespace {

void connectIfNeeded(algPlatformGrpc::CenterClient &client, bool &connected, const std::string &host, uint16_t port)
{
    if (!connected)
        connected = client.connect(host, port);
}

} // namespace

ProtocolLoadResult loadProtocolConfig(algPlatformGrpc::CenterClient &client, bool &connected, const std::string &host,
                                      uint16_t port, const CancelQuery &cancelled)
{
    ProtocolLoadResult result;
    connectIfNeeded(client, connected, host, port);
    result.connected = connected;
    if (connected && !cancelled())
        result.status = client.getProtocolConfig(result.snapshot, kGetProtocolConfigDeadlineMs);
    // A failed catalogue call does not fail the load: the list is emptied, and the dialog then
    // offers its built-in algorithms.
    if (result.status.code == 0 && !cancelled()) {
        if (client.getAlgorithmCatalog(result.catalog, kAlgorithmCatalogDeadlineMs).code != 0)
            result.catalog.clear();
    }
    // The flag separates a failed call from an empty camera list, so the caller can keep the
    // targets it already knows.
    if (result.status.code == 0 && !cancelled())
        result.camerasGood = client.getCameraIndexMap(result.cameras, kCameraIndexMapDeadlineMs).code == 0;
    return result;
}

ProtocolSaveResult saveProtocolConfig(algPlatformGrpc::CenterClient &client, bool &connected, const std::string &host,
                                      uint16_t port, const std::string &configJson, const std::string &revision,
                                      const CancelQuery &cancelled)
{
    ProtocolSaveResult result;
    connectIfNeeded(client, connected, host, port);
    if (connected && !cancelled())
        result.status =
            client.applyProtocolConfig(configJson, true, true, revision, kApplyProtocolConfigDeadlineMs);
    // A failed read-back stays out of the status because the configuration has been applied by
    // then.
    if (result.status.code == 0 && !cancelled())
        result.readBackGood =
            client.getProtocolConfig(result.readBack, kGetProtocolConfigDeadlineMs).code == 0;
    return result;
}

Status resetProtocolRuntime(algPlatformGrpc::CenterClient &client, bool &connected, const std::string &host,
                            uint16_t port, const std::string &configJson, const std::string &revision,
                            const CancelQuery &cancelled)
{
    Status status{-1, "连接中台失败"};
    connectIfNeeded(client, connected, host, port);
    if (connected && !cancelled())
        status = client.resetProtocolConfig(configJson, false, revision, kResetProtocolConfigDeadlineMs);
    return status;
}

} // namespace rq6protocols
