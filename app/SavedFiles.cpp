/*
 * Gives the window code file operations in Qt types on top of the rq6outside functions. Each
 * wrapper converts path and bytes, runs one operation and passes its outcome through report, which
 * turns a failure into a SaveFailure with a record text and a localized reason. Images are encoded
 * in memory first, so their bytes can be written like any others.
 */
#include "app/SavedFiles.h"

#include "app/i18n/BackendErrors.h"
#include "app/i18n/LanguageManager.h"
#include "outside/FileWrite.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

namespace rq6ui {

namespace {

std::string localPath(const QString &path) {
    return QFile::encodeName(path).toStdString();
}

// Takes the failure by reference, so it is read after the operation has filled it in. On success
// the caller's SaveFailure is left as it was.
bool report(bool ok, const rq6outside::FileFailure &failure, SaveFailure *out) {
    if (!ok && out != nullptr) *out = saveFailureOf(failure);
    return ok;
}

} // namespace

SaveFailure saveFailureOf(const rq6outside::FileFailure &failure) {
    SaveFailure out;
    out.record = QString::fromLocal8Bit(failure.what.c_str());
    out.reason = localizeBackendError(QString::fromLocal8Bit(failure.system.c_str()), Awaited::Nothing);
    return out;
}

bool saveFileWhole(const QString &path, const QByteArray &bytes, SaveFailure *failure, mode_t mode) {
    rq6outside::FileFailure why;
    return report(rq6outside::writeFileWhole(localPath(path), bytes.toStdString(), &why, mode), why, failure);
}

bool saveNewFile(const QString &path, const QByteArray &bytes, SaveFailure *failure, mode_t mode) {
    rq6outside::FileFailure why;
    // CreateNew is the one difference from saveFileWhole.
    return report(rq6outside::writeFileWhole(localPath(path), bytes.toStdString(), &why, mode,
                                             rq6outside::FileReplacer::Target::CreateNew),
                  why, failure);
}

bool appendLogRecord(const QString &path, const QByteArray &record, SaveFailure *failure, mode_t mode) {
    rq6outside::FileFailure why;
    return report(rq6outside::appendRecord(localPath(path), record.toStdString(), &why, mode), why, failure);
}

bool makeFolders(const QString &path, SaveFailure *failure, mode_t mode) {
    rq6outside::FileFailure why;
    return report(rq6outside::makeFolders(localPath(path), &why, mode), why, failure);
}

bool makeNewFolder(const QString &path, SaveFailure *failure, mode_t mode) {
    rq6outside::FileFailure why;
    return report(rq6outside::makeNewFolder(localPath(path), &why, mode), why, failure);
}

QByteArray encodedImage(const QImage &image, const char *format) {
    QByteArray bytes;
    if (image.isNull()) return bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A failed encoder may leave part of an image behind, so the bytes are dropped: empty means
    // failure.
    if (!image.save(&buffer, format)) bytes.clear();
    return bytes;
}

QString failedFileText(const QString &path, const SaveFailure &failure) {
    // Both values go into one arg() call, so a "%2" within the path is not replaced.
    return LanguageManager::translate(QStringLiteral("%1（%2）"))
        .arg(QDir::toNativeSeparators(path), failure.reason);
}

} // namespace rq6ui
