/*
 * Builds DeviceInfo records from the fields that the test tables vary; other fields, such as the
 * handle, are left for the test to set on the returned record.
 */
#pragma once

// Small device records for the identity and panel tables.

#include "client/CenterTypes.h"

#include <string>

inline algPlatform::GrpcTypes::DeviceInfo device(int type, const std::string &ip, const std::string &serial,
                                                 const std::string &mac, const std::string &id = "dev",
                                                 const std::string &typeName = {}) {
    algPlatform::GrpcTypes::DeviceInfo d;
    d.type = type;
    d.ip = ip;
    d.serial = serial;
    d.mac = mac;
    d.id = id;
    d.type_name = typeName;
    return d;
}
