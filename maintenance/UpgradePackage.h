#pragma once

// What the upgrade dialog reads from a package file before it talks to a center.

#include <QString>

#include <functional>

// The version in an upgrade package's file name ("rq6-upgrade-linux-<arch>-<kind>-<version>.tar.gz", or any
// "...-to-<version>.zip"); empty when the name shows none.
QString targetVersionFromPackageName(const QString &path);

// The package's SHA-256 as 64 lower-case hexadecimal characters, read in 1 MiB pieces with `cancelled` asked
// between them. Empty when the file cannot be opened or read, or when a cancel arrived (then `wasCancelled` is set).
QString packageSha256(const QString &path, const std::function<bool()> &cancelled, bool *wasCancelled = nullptr);

// Why the file at `path` is no package a center can unpack (a source text for translation); null when it is one.
const char *upgradePackageRefusal(const QString &path);
