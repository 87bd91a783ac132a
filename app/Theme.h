#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QApplication;
class QWidget;

namespace rq6ui {

// The one dark look of the program, applied once at start before the first window: Fusion, a CJK-capable font, the
// dark palette and the application style sheet. Widgets never carry colour style sheets of their own; they set the
// dynamic property "role" (and a few state properties) and the style sheet does the rest.
void applyDarkTheme(QApplication &app);

// The first preferred family found in `installed` (a family equal to the preferred name or starting with it, letter
// case ignored), spelled as installed; `fallback` when none of them is installed.
QString chooseUiFontFamily(const QStringList &installed, const QString &fallback);
// The same over the families installed on this machine, falling back to the application font's family.
QString chooseUiFontFamily();

// The font families an interface language draws with, in order: a face made for the language when one is installed
// (Japanese forms for ja-JP), then the Chinese face of chooseUiFontFamily; the other languages have that face alone.
QStringList uiFontFamilies(const QString &language, const QStringList &installed, const QString &fallback);
QStringList uiFontFamilies(const QString &language);
// The fixed-width families of a language: Consolas (the panel PCs' face) and DejaVu Sans Mono for Latin, then the
// fixed-width cut of each of uiFontFamilies(language) that is installed, each before its face. Han characters in a
// record or an editor take the language's forms as in every other field.
QStringList monoFontFamilies(const QString &language, const QStringList &installed, const QString &fallback);
QStringList monoFontFamilies(const QString &language);
// Makes uiFontFamilies(language) the application font and the family rule of the application style sheet, whose
// fixed-width rules take monoFontFamilies(language).
void applyUiFont(const QString &language);

// The style-sheet template with every colour placeholder replaced and the fixed-width families of `language` (by
// default the interface language) in its fixed-width rules.
QString themeStyleSheet();
QString themeStyleSheet(const QString &language);
// The template itself, for checks that every placeholder is known.
QString themeStyleSheetTemplate();

// Inline style of a state badge: level 0 ok (green), 1 warning (amber), anything else error (red).
QString statusBadgeStyleSheet(int level);

// Keeps the mouse wheel from changing spin boxes and combo boxes that the user only scrolls past: the wheel over an
// unfocused (or not yet clicked) spin box, or over a closed combo box, scrolls the page under it instead. Installed
// once as an application event filter.
class Rq6WheelGuard : public QObject {
    Q_OBJECT

public:
    explicit Rq6WheelGuard(QObject *parent = nullptr);

    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Registers the compiled-in pictures (":/res/..."); the library that carries them is static, so its resource
// table only joins a program through this call. Repeated calls do nothing.
void initThemeResources();

// Gives a window the dark native caption. Only the Windows desktop window manager can do that; elsewhere the system
// caption stays and nothing is reported.
void applyDarkTitleBar(QWidget *window);

} // namespace rq6ui
