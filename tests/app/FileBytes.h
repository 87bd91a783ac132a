#pragma once

// A file's bytes read and written directly, past every writer of the programs: what a test puts in place before,
// and what it finds after.

#include <QByteArray>
#include <QFile>
#include <QString>

inline QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeRaw(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}
