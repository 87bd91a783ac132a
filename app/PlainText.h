#pragma once

#include <QByteArray>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QString>

namespace rq6ui {

// Texts from a center or a file (names, descriptions, state texts, errors) never render as rich text in a tool tip or
// a message: text that Qt would take for markup is escaped, any other text is returned as it is.
QString plainToolTip(const QString &text);

// Shows a document in an editor without the editor's change signals: a text the program put there is no user's edit.
inline void setPlainSilently(QPlainTextEdit *edit, const QString &text) {
    const QSignalBlocker blocker(edit);
    edit->setPlainText(text);
}

inline void setPlainSilently(QPlainTextEdit *edit, const QByteArray &text) { setPlainSilently(edit, QString::fromUtf8(text)); }

} // namespace rq6ui
