/*
 * Examines a package by its name, its bytes and its archive format, in three functions that do not
 * depend on each other. The version comes from the name alone, without opening the file.
 */
#include "maintenance/UpgradePackage.h"

#include "outside/PackageArchive.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

constexpr qint64 kPieceBytes = 1024 * 1024;

} // namespace

QString targetVersionFromPackageName(const QString &path) {
    // The lazy capture stops at the anchored ending, so
    // "rq6-upgrade-linux-x86_64-files-1.2.0.tar.gz" gives "1.2.0", without ".tar".
    static const QRegularExpression named(
        QStringLiteral("^rq6-upgrade-linux-[A-Za-z0-9_]+-(?:center-tallyform|tallyform|brinmoor|files)-(.+?)"
                       "(?:\\.tar\\.gz|\\.tgz|\\.zip)$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression stepTo(QStringLiteral("-to-(.+?)(?:\\.tar\\.gz|\\.tgz|\\.zip)$"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QString name = QFileInfo(path).fileName();
    // The "-to-" pattern is tried only when the full naming scheme does not match.
    for (const QRegularExpression *pattern : {&named, &stepTo}) {
        const QRegularExpressionMatch match = pattern->match(name);
        if (match.hasMatch()) return match.captured(1);
    }
    return {};
}

QString packageSha256(const QString &path, const std::function<bool()> &cancelled, bool *wasCancelled) {
    // Cleared first, because a cancel and a failed open or read both return an empty string; only
    // this flag tells them apart.
    if (wasCancelled) *wasCancelled = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray piece(static_cast<int>(kPieceBytes), Qt::Uninitialized);
    for (;;) {
        if (cancelled && cancelled()) {
            if (wasCancelled) *wasCancelled = true;
            return {};
        }
        const qint64 n = file.read(piece.data(), kPieceBytes);
        if (n < 0) return {};
        // Zero is the end of the file, so an empty file still gets a digest, that of no bytes.
        if (n == 0) break;
        hash.addData(piece.constData(), static_cast<int>(n));
    }
    return QString::fromLatin1(hash.result().toHex());
}

// The texts are string literals: they stay valid for the whole run and must not be freed.
const char *upgradePackageRefusal(const QString &path) {
    switch (rq6outside::checkPackageFile(QFile::encodeName(path).toStdString())) {
    case rq6outside::PackageArchive::TarGz:
        return nullptr;
    case rq6outside::PackageArchive::Unreadable:
        return "无法读取升级包，未上传";
    case rq6outside::PackageArchive::NotGzip:
        return "升级包不是 .tar.gz 压缩包（没有 gzip 文件头或数据已损坏），未上传";
    case rq6outside::PackageArchive::NotTar:
        return "升级包不是 .tar.gz 压缩包（解压后没有 tar 文件头），未上传";
    }
    return nullptr;
}
