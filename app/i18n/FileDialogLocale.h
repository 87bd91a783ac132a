#pragma once

#include <QLocale>
#include <QString>

class QFileDialog;

// Qt's file dialog writes its dates and sizes in the system's locale, whatever language the window speaks; these
// make a Qt-drawn file dialog write them in the interface language's, and widen a header its translation outgrew.

// The locale of an interface language ("ja-JP" -> ja_JP).
QLocale localeOfLanguage(const QString &code);

// The size of a file as the interface language writes it ("120.56 KiB", "120,56 KiB", "3000 バイト"): the one form
// every window and log gives a file's size in, the file dialog's among them.
QString fileSizeText(quint64 bytes);

// Shows the dialog's modification dates and file sizes in the interface language's locale (read at each paint, so
// a switch while it is open follows) and widens each header section to its title and to what the language writes
// in it (a size, a file type, a date). Once per dialog; a dialog the
// platform draws itself is left alone.
void followInterfaceLanguage(QFileDialog *dialog);
