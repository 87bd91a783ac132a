/*
 * Gives the program its dark look and decides what the mouse wheel may change. applyDarkTheme sets
 * the style and palette, then applyUiFont picks the faces for the current language, fills the
 * colour and font placeholders of the style sheet template and sets the result on the application.
 * A language change runs applyUiFont again, so font and sheet change together. The font choosers
 * come in pairs: one form works on a given list of installed families, the other asks Qt for that
 * list. Rq6WheelGuard stands apart from the theme and keeps a scrolled page from changing spin and
 * combo boxes under the pointer.
 */
#include "app/Theme.h"

#include "app/i18n/LanguageManager.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QPalette>
#include <QStyleFactory>
#include <QVariant>
#include <QWheelEvent>

#include <utility>

// Stays at global scope: Q_INIT_RESOURCE declares a function by name, and inside a namespace that
// name would not match the one the resource compiler generates, so the program would not link.
static void registerPictures() { Q_INIT_RESOURCE(pictures); }

namespace rq6ui {
namespace {

// Colours are written as placeholders so that the palette of the look lives in one table (kColours). Consolas is
// a Windows font; the monospace families after it keep the same look elsewhere. Role "danger" is the name some
// pages give a destructive button; it shares the "destructive" rules.
const char kThemeStyleSheetTemplate[] = R"QSS(
QGroupBox { background: transparent; border: 1px solid %border; border-radius: 4px; margin-top: 9px; padding-top: 4px; }
QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 10px; padding: 0 4px; color: %muted; }
QGroupBox[role="card"] { background: %panel2; border: 1px solid %border; border-radius: 5px; margin-top: 30px; padding: 8px; }
QGroupBox[role="card"]::title { subcontrol-origin: margin; subcontrol-position: top left; padding: 8px 12px; color: #DCE6F7; background: %head; font-weight: 600; }

QWidget#topbar { background: #0C1524; border-bottom: 1px solid %border; }
QLabel#appTitle { font-size: 15px; font-weight: 600; color: %text; }
QLabel#frontendVersionLabel { color: %cyan; background: rgba(34,211,238,.10); border: 1px solid rgba(34,211,238,.35); border-radius: 4px; padding: 2px 8px; font-family: %monoFamilies; font-size: 11px; font-weight: 600; }
QLabel#appLogo { font-size: 20px; font-weight: 800; color: %brand; }
QToolButton[role="topTab"] { min-width: 72px; min-height: 30px; background: transparent; color: %muted; border: 1px solid transparent; border-radius: 4px; padding: 0 12px; font-size: 13px; font-weight: 600; }
QToolButton[role="topTab"]:hover { background: %panel2; color: %text; }
QToolButton[role="topTab"]:pressed, QToolButton[role="topTab"]:focus { background: %surface2; color: white; }

QDialog[role="featureDialog"] { background: %bg; color: %text; }
QDialog[role="featureDialog"] QPushButton { background: %panel2; color: %text; border: 1px solid %borderStrong; border-radius: 4px; padding: 6px 12px; min-height: 18px; }
QDialog[role="featureDialog"] QPushButton:hover { background: %surface2; border-color: %brand; }
QDialog[role="featureDialog"] QPushButton:disabled { color: %faint; border-color: %border; }
QDialog[role="featureDialog"] QPushButton[role="primary"] { background: %brand; color: white; border: 1px solid %brand; }
QDialog[role="featureDialog"] QPushButton[role="primary"]:hover { background: %brandDark; }
QDialog[role="featureDialog"] QPushButton[role="secondary"] { background: %panel2; color: %text; }
QDialog[role="featureDialog"] QPushButton[role="destructive"], QDialog[role="featureDialog"] QPushButton[role="danger"] { background: %errBg; color: %errFg; border: 1px solid rgba(248,113,113,.45); }
QDialog[role="featureDialog"] QPushButton[role="destructive"]:hover, QDialog[role="featureDialog"] QPushButton[role="danger"]:hover { background: rgba(248,113,113,.22); border-color: %errFg; }
QDialog[role="featureDialog"] QPushButton[role="primary"]:disabled { background: #333a49; color: #6b7488; border-color: #333a49; }
QDialog[role="featureDialog"] QPushButton[role="secondary"]:disabled, QDialog[role="featureDialog"] QPushButton[role="destructive"]:disabled, QDialog[role="featureDialog"] QPushButton[role="danger"]:disabled { background: %panel2; color: %faint; border-color: %border; }
QDialog[role="featureDialog"] QAbstractItemView { background: %card; color: %text; border: 1px solid %borderStrong; selection-background-color: %brand; selection-color: white; }
QDialog[role="featureDialog"] QTreeWidget, QDialog[role="featureDialog"] QListWidget { background: %card; color: %text; border: 1px solid %border; border-radius: 4px; }
QDialog[role="featureDialog"] QDateTimeEdit { background: %card; color: %text; border: 1px solid %borderStrong; border-radius: 4px; padding: 4px 8px; }
QDialog[role="featureDialog"] QDateTimeEdit:disabled { background: %panel2; color: %faint; border-color: %border; }
QDialog[role="featureDialog"] QProgressBar { background: %card; border: 1px solid %border; border-radius: 3px; text-align: center; }
QDialog[role="featureDialog"] QProgressBar::chunk { background: %brand; border-radius: 3px; }

QFrame#exportStatCard { background: %card; border: 1px solid %border; border-radius: 4px; }
QLabel#exportStatTitle, QLabel#exportFieldLabel { color: %muted; }
QLabel#exportStatValue { color: %cyan; font-size: 16px; font-weight: 600; }
QPushButton#exportSegment { background: %panel2; color: %muted; }
QPushButton#exportSegment:checked { background: %brand; color: white; border: 1px solid %brand; }

QPushButton[role="destructive"], QPushButton[role="danger"] { background: %errBg; color: %errFg; border: 1px solid rgba(248,113,113,.45); border-radius: 4px; padding: 6px 12px; }
QPushButton[role="destructive"]:hover, QPushButton[role="danger"]:hover { background: rgba(248,113,113,.22); border-color: %errFg; }
QPushButton[role="destructive"]:disabled, QPushButton[role="danger"]:disabled { background: %panel2; color: %faint; border-color: %border; }

QLabel[role="calibrationIndex"] { color: %faint; border: 1px solid %borderStrong; border-radius: 13px; font-size: 11px; background: transparent; }
QLabel[role="calibrationIndex"][stepState="current"] { color: %cyan; border-color: %cyan; }
QLabel[role="calibrationIndex"][stepState="done"] { color: %okFg; border-color: %okFg; }
QLabel[role="calibrationStepTitle"] { font-weight: 600; }
QLabel[role="calibrationStepTitle"][stepState="pending"] { color: %faint; }

QPushButton[role="primary"] { background: %brand; border: 1px solid %brand; color: white; padding: 6px 12px; border-radius: 4px; }
QPushButton[role="primary"]:hover { background: %brandDark; }
QPushButton[role="primary"]:disabled { background: #333a49; color: #6b7488; border-color: #333a49; }
QPushButton[role="secondary"] { background: %panel2; color: %text; border: 1px solid %borderStrong; border-radius: 4px; padding: 6px 12px; }
QPushButton[role="secondary"]:hover { border-color: %brand; }
QPushButton[role="secondary"]:disabled { color: %faint; border-color: %border; }
QPushButton[role="secondary"]:checked, QDialog[role="featureDialog"] QPushButton[role="secondary"]:checked { background: %brand; color: white; border-color: %brand; }

QWidget#leftDock, QWidget#rightDock, QWidget#viewbar { background: %panel; border: 1px solid %border; border-radius: 5px; }
QToolButton[role="dockToggle"] { background: %panel2; border: 1px solid %border; border-radius: 4px; padding: 3px; }
QToolButton[role="dockToggle"]:hover { background: %surface2; border-color: %brand; }
QLabel#leftHead, QLabel[role="dockHead"] { color: #DCE6F7; font-weight: 600; font-size: 13px; padding: 9px 12px; background: %panel; border-bottom: 1px solid %border; border-top-left-radius: 5px; border-top-right-radius: 5px; }
QLabel[role="headTitle"] { color: #DCE6F7; font-weight: 600; font-size: 13px; }
QWidget#rightHead { background: %panel; border-bottom: 1px solid %border; border-top-left-radius: 5px; border-top-right-radius: 5px; }
QWidget#statusbar, QWidget#operationLogPanel { background: %panel; border: 1px solid %border; border-radius: 5px; }
QWidget#operationLogPanel QPlainTextEdit { background: %card; border: 1px solid %border; border-radius: 3px; }

QLabel[role="muted"] { color: %muted; }
QLabel[role="stockField"] { color: %text; }
QLabel[role="stockField"]:disabled { color: %muted; }
QLabel[role="faint"] { color: %faint; font-size: 11px; }
QLabel[role="accent"] { color: %cyan; font-weight: 600; }
QLabel[role="mono"] { font-family: %monoFamilies; color: %muted; }
QLabel#statusFps[state="warn"] { color: %warnFg; font-weight: 600; }
QToolButton[role="statusTool"], QToolButton[role="logAction"] { color: %muted; border: 1px solid transparent; border-radius: 3px; padding: 3px 6px; }
QToolButton[role="statusTool"]:hover, QToolButton[role="statusTool"]:checked, QToolButton[role="logAction"]:hover { color: %text; background: %panel2; border-color: %borderStrong; }
QLabel[role="warnBox"] { background: %errBg; color: %errFg; border: 1px solid rgba(248,113,113,.30); border-radius: 4px; padding: 6px 10px; font-size: 12px; }

QLabel[role="bannerMuted"] { background: %panel2; color: %muted; border: 1px solid %border; }
QLabel[role="bannerOk"] { background: %okBg; color: %okFg; border: 1px solid rgba(74,222,128,.28); }
QLabel[role="bannerWarn"] { background: %warnBg; color: %warnFg; border: 1px solid rgba(251,191,36,.28); }
QLabel[role="bannerErr"] { background: %errBg; color: %errFg; border: 1px solid rgba(248,113,113,.30); }
QLabel[role="bannerMuted"], QLabel[role="bannerOk"], QLabel[role="bannerWarn"], QLabel[role="bannerErr"] { border-radius: 5px; padding: 11px 13px; font-weight: 600; }

QWidget#berthwiseMonitor, QWidget#berthwiseResultContents { background: transparent; }
QLabel[role="berthwiseCount"] { color: %muted; background: %panel2; border: 1px solid %border; border-radius: 9px; padding: 2px 8px; font-size: 11px; }
QLabel[role="berthwiseEmpty"] { color: %muted; background: %card; border: 1px solid %border; border-radius: 5px; padding: 22px 12px; min-height: 110px; }
QLabel[role="berthwiseEmpty"][resultState="warning"] { color: %warnFg; border-color: rgba(251,191,36,.32); }
QFrame[role="berthwiseCard"] { background: %card; border: 1px solid %borderStrong; border-radius: 6px; }
QFrame[role="berthwiseCard"][resultState="valid"] { border-color: rgba(74,222,128,.34); }
QFrame[role="berthwiseCard"][resultState="error"] { border-color: rgba(251,191,36,.34); }
QLabel[role="berthwiseCardTitle"] { color: %text; font-size: 14px; font-weight: 600; }
QLabel[role="berthwiseDotOk"] { color: %okFg; font-size: 11px; }
QLabel[role="berthwiseDotWarn"] { color: %warnFg; font-size: 11px; }
QLabel[role="berthwiseDotStale"] { color: %faint; font-size: 11px; }
QLabel[role="berthwiseKind"] { color: %muted; background: %panel2; border: 1px solid %border; border-radius: 8px; padding: 2px 7px; font-size: 11px; }
QLabel[role="berthwiseStateOk"] { color: %okFg; background: %okBg; border: 1px solid rgba(74,222,128,.30); border-radius: 8px; padding: 2px 7px; font-size: 11px; font-weight: 600; }
QLabel[role="berthwiseStateStale"] { color: %muted; background: %panel2; border: 1px solid %border; border-radius: 8px; padding: 2px 7px; font-size: 11px; font-weight: 600; }
QLabel[role="berthwiseStateWarn"] { color: %warnFg; background: %warnBg; border: 1px solid rgba(251,191,36,.30); border-radius: 8px; padding: 2px 7px; font-size: 11px; font-weight: 600; }
QLabel[role="berthwiseRowLabel"] { color: %faint; font-size: 11px; }
QLabel[role="berthwiseAxis"] { color: %text; font-family: %monoFamilies; font-size: 12px; border-top: 1px solid %line; padding: 5px 2px 2px 2px; }
QLabel[role="statusBadgeWarn"] { background: %warnBg; color: %warnFg; border: 1px solid rgba(251,191,36,.38); border-radius: 4px; padding: 2px 8px; min-height: 18px; font-size: 11px; font-weight: 600; }

QToolButton[role="vchip"] { background: %panel2; color: %muted; border: 1px solid %borderStrong; border-radius: 4px; padding: 6px 14px; font-size: 12px; }
QToolButton[role="vchip"]:hover { color: %text; border-color: %brand; }
QToolButton[role="vchip"]:checked { background: %brand; color: white; border-color: %brand; }
QCheckBox[role="viewOption"], QCheckBox[role="viewModifier"] { background: transparent; color: %muted; border: none; border-radius: 3px; padding: 4px 8px; spacing: 6px; font-size: 12px; }
QCheckBox[role="viewOption"]:hover, QCheckBox[role="viewModifier"]:hover { background: %surface2; color: %text; }
QCheckBox[role="viewOption"]:checked, QCheckBox[role="viewModifier"]:checked { color: white; font-weight: 600; }
QCheckBox[role="viewOption"]:focus, QCheckBox[role="viewModifier"]:focus { border: 1px solid %brand; padding: 3px 7px; }
QCheckBox[role="viewOption"]::indicator, QCheckBox[role="viewModifier"]::indicator { width: 16px; height: 16px; border: 1px solid %borderStrong; border-radius: 3px; background: %card; }
QCheckBox[role="viewOption"]::indicator:hover, QCheckBox[role="viewModifier"]::indicator:hover { border-color: %brand; }
QCheckBox[role="viewOption"]::indicator:checked, QCheckBox[role="viewModifier"]::indicator:checked { image: url(:/res/click/checkbox.png); border: none; background: transparent; }
QLabel#viewHint { color: %muted; font-size: 11px; }

QListWidget#camList { background: %panel; border: none; }
QListWidget#camList::item { background: %panel2; border: 1px solid transparent; border-radius: 5px; padding: 0; margin: 4px 6px; }
QListWidget#camList::item:selected { border-color: %brand; background: rgba(59,130,246,.14); color: %text; }
QListWidget#alarmList { background: %card; border: none; }
QListWidget#alarmList::item { background: %card; border: 1px solid %line; border-radius: 4px; padding: 8px; margin: 3px 0; }
QListWidget#alarmList::item:selected { border-color: %brand; }

QTableWidget, QTableView { background: %card; gridline-color: %border; border: 1px solid %border; }
QHeaderView::section { background: %head; color: %muted; border: 1px solid %border; padding: 5px; }
QPlainTextEdit, QTextEdit { background: %card; color: %text; border: 1px solid %borderStrong; border-radius: 4px; }
QPlainTextEdit[role="mono"] { font-family: %monoFamilies; color: #A9C7FF; background: %card; }
QLineEdit, QSpinBox, QDoubleSpinBox, QComboBox { background: %card; color: %text; border: 1px solid %borderStrong; border-radius: 4px; padding: 4px 8px; }
QLineEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus, QComboBox:focus, QPlainTextEdit:focus { border-color: %brand; }
QLineEdit:disabled, QAbstractSpinBox:disabled, QComboBox:disabled { background: %panel2; color: %faint; border-color: %border; }
QScrollArea { background: transparent; border: none; }
QScrollArea > QWidget > QWidget { background: transparent; }
QTabWidget::pane { border: 1px solid %border; background: %panel; }
QTabBar::tab { background: %panel2; color: %muted; padding: 7px 12px; border: 1px solid %border; }
QTabBar::tab:selected { color: white; background: %panel; border-bottom: 2px solid %brand; }
QCheckBox::indicator, QAbstractItemView::indicator { width: 16px; height: 16px; border: 1px solid %muted; border-radius: 3px; background: %card; }
QCheckBox::indicator:checked, QAbstractItemView::indicator:checked { image: url(:/res/click/checkbox.png); border: none; background: transparent; }
)QSS";

// In replacement order: a placeholder that is the start of another one comes after it.
const std::pair<const char *, const char *> kColours[] = {
    {"%bg", "#0B1220"},        {"%okBg", "#16281D"},    {"%okFg", "#4ADE80"},         {"%warnBg", "#2A2412"},
    {"%warnFg", "#FBBF24"},    {"%errBg", "#2A1618"},   {"%errFg", "#F87171"},        {"%brandDark", "#2563EB"},
    {"%brand", "#3B82F6"},     {"%cyan", "#38BDF8"},    {"%panel2", "#1B2536"},       {"%panel", "#1E293B"},
    {"%surface2", "#172033"},  {"%head", "#243347"},    {"%borderStrong", "#475569"}, {"%border", "#334155"},
    {"%line", "#28344B"},      {"%muted", "#94A3B8"},   {"%faint", "#64748B"},        {"%text", "#E2E8F0"},
    {"%card", "#0F172A"},
};

// Order is rank: firstInstalled takes the earliest entry that has a match, wherever the match
// stands in the installed list. "Segoe UI" comes last because it is a Latin face, and the entries
// before it bring Han characters of their own.
const char *const kPreferredFamilies[] = {
    "Microsoft YaHei UI", "Microsoft YaHei",    "PingFang SC",         "Hiragino Sans GB",
    "Noto Sans CJK SC",   "Source Han Sans SC", "WenQuanYi Micro Hei", "Segoe UI",
};

// The same Han character takes other forms in Japanese than in Chinese, so Japanese needs a face made for it; the
// Windows faces come first as the Chinese list has its own.
const char *const kJapaneseFamilies[] = {
    "Yu Gothic UI", "Meiryo UI", "Hiragino Sans", "Hiragino Kaku Gothic ProN", "Noto Sans CJK JP", "Source Han Sans JP",
};

// Kept apart from the full Japanese list because Vietnamese wants just these two: they share their
// Latin letters with the Chinese cut that they stand in for, which the other Japanese faces do
// not.
const char *const kSourceHanJapanese[] = {"Noto Sans CJK JP", "Source Han Sans JP"};

// Compares by prefix and without regard to case, as firstInstalled does, so a family that
// firstInstalled accepted for one of these two names is recognised here under the same longer
// spelling.
bool isSourceHanChinese(const QString &family) {
    return family.startsWith(QLatin1String("Noto Sans CJK SC"), Qt::CaseInsensitive) ||
           family.startsWith(QLatin1String("Source Han Sans SC"), Qt::CaseInsensitive);
}

// The preferences are the outer loop, so rank decides and not the order in which the system lists
// its fonts. With "Segoe UI" and "Noto Sans CJK SC" installed in that order, kPreferredFamilies
// still gives "Noto Sans CJK SC", its fifth entry against its eighth.
QString firstInstalled(const char *const *preferred, std::size_t count, const QStringList &installed) {
    for (std::size_t i = 0; i < count; ++i) {
        const QString name = QString::fromLatin1(preferred[i]);
        for (const QString &family : installed) {
            // A prefix is enough, so a family that the system lists with a suffix after the name
            // is found too. The installed spelling is returned, not the preferred one, because
            // that is the name the font system knows.
            if (family.startsWith(name, Qt::CaseInsensitive)) return family;
        }
    }
    // Empty means that nothing matched; the callers test for it and use their fallback or leave
    // the face out.
    return QString();
}

// Takes the length from the array type, so a list can grow or shrink without a count to keep in
// step. The pointer form remains for monoFontFamilies, which looks up a single name built at run
// time.
template <std::size_t N>
QString firstInstalled(const char *const (&preferred)[N], const QStringList &installed) {
    return firstInstalled(preferred, N, installed);
}

// Style sheets need quotes around family names that contain spaces or digits. A generic family
// such as monospace must stay unquoted, or it would be read as the name of a font, so
// themeStyleSheet appends it after this call.
QString quotedFamilies(const QStringList &families) {
    QStringList quoted;
    for (const QString &family : families) quoted << QLatin1Char('"') + family + QLatin1Char('"');
    return quoted.join(QLatin1String(", "));
}

// Colours what the style draws without a rule from the sheet. The values are written out a second
// time from kColours (Window is %bg, Base is %card, Highlight is %brand, Mid is %border), so a
// colour changed there has to be changed here as well, or sheet and palette drift apart.
QPalette darkPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor("#0B1220"));
    palette.setColor(QPalette::WindowText, QColor("#E2E8F0"));
    palette.setColor(QPalette::Base, QColor("#0F172A"));
    palette.setColor(QPalette::AlternateBase, QColor("#1B2536"));
    palette.setColor(QPalette::Text, QColor("#E2E8F0"));
    palette.setColor(QPalette::Button, QColor("#1B2536"));
    palette.setColor(QPalette::ButtonText, QColor("#E2E8F0"));
    palette.setColor(QPalette::ToolTipBase, QColor("#0F172A"));
    palette.setColor(QPalette::ToolTipText, QColor("#E2E8F0"));
    palette.setColor(QPalette::Highlight, QColor("#3B82F6"));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor("#38BDF8"));
    palette.setColor(QPalette::PlaceholderText, QColor("#64748B"));
    palette.setColor(QPalette::Mid, QColor("#334155"));
    palette.setColor(QPalette::Dark, QColor("#475569"));
    // Has to follow the calls above: setColor without a group writes the role for all groups, the
    // disabled one included, and would overwrite the grey set here.
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
        palette.setColor(QPalette::Disabled, role, QColor("#64748B"));
    return palette;
}

// Shows feature dialogs with the dark caption.
class FeatureDialogTitleBarFilter : public QObject {
public:
    using QObject::QObject;

    // Installed on the application, this sees the events of all its objects, so the cheap type
    // test comes first and isWidgetType() makes the static_cast valid. The role is read when the
    // window is shown, so a dialog may set it at any time before that.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget->isWindow() && widget->property("role").toString() == QLatin1String("featureDialog"))
                applyDarkTitleBar(widget);
        }
        // The event is only observed; returning true would keep the window from receiving its own
        // show event.
        return false;
    }
};

// Events inside a spin box or combo box often arrive at a child, such as its line edit, so the
// search starts at the widget itself and climbs. parentWidget() also leads out of a popup window
// to the widget that owns it, which is how a combo box is found from its open list. A null widget
// gives null.
template <typename T>
T *selfOrAncestor(QWidget *widget) {
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *hit = qobject_cast<T *>(w)) return hit;
    }
    return nullptr;
}

// WheelFocus is StrongFocus plus focus by wheel, so this takes away just the wheel part, and Tab
// and click go on working. Other policies stay as they are; a widget set to NoFocus does not
// become focusable here.
void lowerWheelFocus(QWidget *widget) {
    if (widget->focusPolicy() == Qt::WheelFocus) widget->setFocusPolicy(Qt::StrongFocus);
}

// The page under the mouse scrolls instead of the value: the event goes to the nearest scroll area's viewport.
void forwardWheel(QWidget *from, QEvent *event) {
    // Starts at the parent, so the widget whose wheel event is being turned away cannot be chosen
    // as the receiver.
    for (QWidget *w = from->parentWidget(); w; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QAbstractScrollArea *>(w)) {
            // The viewport is the target because a scroll area handles the wheel events that reach
            // its viewport. sendEvent delivers at once and does not take ownership, so the event
            // still belongs to Qt afterwards.
            QCoreApplication::sendEvent(area->viewport(), event);
            return;
        }
    }
    // With no scroll area above, the event is marked as not accepted, so Qt can offer it to the
    // parent widget instead of taking it as used up.
    event->ignore();
}

// Null on either side gives false, which matters because QApplication::focusWidget() is null while
// nothing has the focus. isAncestorOf() does not look across a window boundary, so the contents of
// a popup do not count as inside the widget that opened it.
bool isInside(const QWidget *widget, const QWidget *container) {
    return widget && container && (widget == container || container->isAncestorOf(widget));
}

} // namespace

// The static local runs the registration on the first call and no later one. The comma expression
// is there because registerPictures() returns nothing, and the variable needs a value to be
// initialised with.
void initThemeResources() {
    static const bool registered = (registerPictures(), true);
    Q_UNUSED(registered);
}

// The sheet with its placeholders still in it; it is no valid style sheet until themeStyleSheet
// has replaced them.
QString themeStyleSheetTemplate() { return QString::fromUtf8(kThemeStyleSheetTemplate); }

QString themeStyleSheet() { return themeStyleSheet(LanguageManager::instance().currentLanguage()); }

// Replaces plain text, one placeholder after another, so the order of kColours counts. Were
// "%panel" replaced before "%panel2", the latter would become "#1E293B2", which is no colour; in
// the same way "%borderStrong" would end as "#334155Strong".
QString themeStyleSheet(const QString &language) {
    QString sheet = themeStyleSheetTemplate();
    for (const auto &colour : kColours)
        sheet.replace(QLatin1String(colour.first), QLatin1String(colour.second), Qt::CaseSensitive);
    // Not in the colour table because its value depends on the language and on the installed
    // fonts. The unquoted monospace at the end lets the system choose a fixed-width face when none
    // of the named ones is there.
    sheet.replace(QLatin1String("%monoFamilies"), quotedFamilies(monoFontFamilies(language)) + QLatin1String(", monospace"));
    return sheet;
}

// The fallback is returned as it was given, without a check that it is installed.
QString chooseUiFontFamily(const QStringList &installed, const QString &fallback) {
    const QString family = firstInstalled(kPreferredFamilies, installed);
    return family.isEmpty() ? fallback : family;
}

// Best face first, and never empty, since the general choice is in the list in any case;
// applyUiFont relies on that when it takes the first entry. With "Noto Sans CJK SC" and "Noto Sans
// CJK JP" installed, "ja" and "vi" both give the JP face and then the SC one, while other
// languages give the SC face alone. The language is matched by its start, so "ja_JP" counts as
// Japanese.
QStringList uiFontFamilies(const QString &language, const QStringList &installed, const QString &fallback) {
    const QString chinese = chooseUiFontFamily(installed, fallback);
    QString own;
    if (language.startsWith(QLatin1String("ja"))) {
        own = firstInstalled(kJapaneseFamilies, installed);
    } else if (language.startsWith(QLatin1String("vi")) && isSourceHanChinese(chinese)) {
        // The Chinese cut of these faces draws curly quotes full width, which leaves wide gaps around every quoted
        // name in Vietnamese; their Japanese cut has the very same Latin letters and proportional quotes.
        own = firstInstalled(kSourceHanJapanese, installed);
    }
    QStringList families;
    if (!own.isEmpty()) families << own;
    // Both searches can end at the same face: with no preferred family installed and "Yu Gothic
    // UI" as the fallback, Japanese finds that name twice, and it is listed once.
    if (!families.contains(chinese)) families << chinese;
    return families;
}

// The fallback is the family of the application font at the time of the call, so applyUiFont asks
// for the list before it sets the new font.
QStringList uiFontFamilies(const QString &language) {
    return uiFontFamilies(language, QFontDatabase().families(), QApplication::font().family());
}

// The two Latin faces lead and are not checked against the installed list, as Qt passes over a
// family it does not have. The interface faces follow for the characters those two lack. For
// Chinese with both cuts of Noto installed the result is "Consolas", "DejaVu Sans Mono", "Noto
// Sans Mono CJK SC", "Noto Sans CJK SC".
QStringList monoFontFamilies(const QString &language, const QStringList &installed, const QString &fallback) {
    QStringList families = {QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono")};
    for (const QString &face : uiFontFamilies(language, installed, fallback)) {
        // The fixed-width cut of a Source Han face draws the same Han forms with Latin letters of one width.
        QString mono = face;
        // "Noto Sans CJK JP" becomes "Noto Sans Mono CJK JP", and the next line turns "Source Han
        // Sans SC" into "Source Han Mono SC". A face of another family comes through both
        // unchanged, and the comparison after them then skips the lookup.
        mono.replace(QLatin1String("Sans CJK"), QLatin1String("Sans Mono CJK"));
        mono.replace(QLatin1String("Source Han Sans"), QLatin1String("Source Han Mono"));
        if (mono != face) {
            // The byte array needs a name of its own: the pointer below points into it and has to
            // stay valid until firstInstalled returns. The address of that pointer then serves as
            // a list with one entry.
            const QByteArray name = mono.toLatin1();
            const char *const wanted = name.constData();
            const QString installedMono = firstInstalled(&wanted, 1, installed);
            if (!installedMono.isEmpty()) families << installedMono;
        }
        families << face;
    }
    return families;
}

QStringList monoFontFamilies(const QString &language) {
    return monoFontFamilies(language, QFontDatabase().families(), QApplication::font().family());
}

// Without a QApplication, as before it is created or in a program with a console application
// object, the cast gives null and nothing is done.
void applyUiFont(const QString &language) {
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app) return;
    const QStringList families = uiFontFamilies(language);
    QFont font = QApplication::font();
    font.setFamily(families.first());
    // Follows setFamily because, where Qt keeps that name as a list of one, the reverse order
    // would throw away the other families and with them the faces for characters the first one
    // lacks.
    font.setFamilies(families);
    QApplication::setFont(font);
    // The universal selector is the weakest there is, so the theme rules that name their own size
    // or family, such as the 11px labels or the monospace fields, still win over this one.
    const QString rule = QStringLiteral("* { font-family: %1; font-size: 13px; }\n").arg(quotedFamilies(families));
    const QString sheet = rule + themeStyleSheet(language);
    // Setting an application style sheet makes Qt restyle its widgets, which is slow, so an
    // unchanged text is not set again, for instance when two languages end up with the same faces.
    if (app->styleSheet() != sheet) app->setStyleSheet(sheet);
}

QString chooseUiFontFamily() {
    return chooseUiFontFamily(QFontDatabase().families(), QApplication::font().family());
}

// Level 0 is green, 1 is amber, and any other number, negative ones included, is red. The colours
// are written out because this text does not pass through themeStyleSheet, where placeholders are
// filled. It has no selector, so it suits a single widget's own style sheet.
QString statusBadgeStyleSheet(int level) {
    const char *background = "#2A1618";
    const char *text = "#F87171";
    if (level == 0) {
        background = "#16281D";
        text = "#4ADE80";
    } else if (level == 1) {
        background = "#2A2412";
        text = "#FBBF24";
    }
    return QStringLiteral("background:%1;color:%2;border-radius:4px;padding:3px 9px;")
        .arg(QLatin1String(background), QLatin1String(text));
}

// Call it once per application: a second call would install another filter and make another
// connection, and each language change would then run applyUiFont twice.
void applyDarkTheme(QApplication &app) {
    initThemeResources();
    // create() returns null when the style is not available, and the current style then stays. The
    // application takes ownership of the style it is given.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    QApplication::setPalette(darkPalette());
    applyUiFont(LanguageManager::instance().currentLanguage());
    // On the application, the filter also reaches dialogs created later, with no call from them.
    // The application is its parent and deletes it.
    app.installEventFilter(new FeatureDialogTitleBarFilter(&app));
    // Each language draws with a face made for its script; a switch changes the face with the words.
    QObject::connect(&LanguageManager::instance(), &LanguageManager::languageChanged, &app,
                     [](const QString &code) { applyUiFont(code); });
}

void applyDarkTitleBar(QWidget *window) {
    // The caption belongs to the window manager; only the Windows desktop window manager lets a program colour it.
    Q_UNUSED(window);
}

// Creating the guard installs nothing; it takes effect once it is set with installEventFilter on
// the application or on the widgets it is to watch.
Rq6WheelGuard::Rq6WheelGuard(QObject *parent) : QObject(parent) {}

// Returning true swallows the event, and that happens just for wheel events that have been passed
// to forwardWheel. A spin box has to be clicked before the wheel changes it and loses that right
// when the focus leaves; reaching it with Tab is not enough. The state is kept as a property on
// the spin box itself, so one guard can serve many of them.
bool Rq6WheelGuard::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::FocusOut && type != QEvent::Wheel)
        return QObject::eventFilter(watched, event);
    // An application-wide filter also sees mouse and wheel events on their way to window objects
    // that are not widgets; the cast below would be invalid for those.
    if (!watched->isWidgetType()) return QObject::eventFilter(watched, event);

    auto *widget = static_cast<QWidget *>(watched);
    QAbstractSpinBox *spin = selfOrAncestor<QAbstractSpinBox>(widget);
    if (type == QEvent::MouseButtonPress) {
        // A press on any part of the box counts, the inner line edit and the arrows included,
        // because the box was looked up from the widget that was hit. The press itself goes on as
        // usual.
        if (spin) spin->setProperty("rq6WheelArmed", true);
        return QObject::eventFilter(watched, event);
    }
    if (type == QEvent::FocusOut) {
        if (spin) spin->setProperty("rq6WheelArmed", false);
        return QObject::eventFilter(watched, event);
    }

    if (spin) {
        lowerWheelFocus(spin);
        // Depending on how the box is built, the focus is on the box or on a child such as its
        // editor, so both are tested.
        const bool focused = spin->hasFocus() || isInside(QApplication::focusWidget(), spin);
        // A box that was never clicked has no such property, and the invalid QVariant reads as
        // false. The focus is asked for as well, so an old click does not count while the focus is
        // elsewhere.
        const bool armed = focused && spin->property("rq6WheelArmed").toBool();
        if (armed) return QObject::eventFilter(watched, event);
        forwardWheel(spin, event);
        // Stops the event here; otherwise the spin box would step its value while the page
        // scrolls.
        return true;
    }
    // There is no click rule for combo boxes: while the list is closed the wheel goes to the page
    // even if the box has the focus, so a choice cannot change unnoticed.
    if (QComboBox *combo = selfOrAncestor<QComboBox>(widget)) {
        lowerWheelFocus(combo);
        // The popup list lives in a frame parented to the combo box, so the combo box is in charge of it too.
        QAbstractItemView *list = combo->view();
        // Tested against the list and not the combo box, because the open list is in a popup
        // window of its own. There the wheel is left alone and scrolls the entries.
        const bool onOpenList = list && list->isVisible() && isInside(widget, list);
        if (!onOpenList) {
            forwardWheel(combo, event);
            return true;
        }
    }
    // Reached by an open combo list and by widgets that belong to neither kind of box; their wheel
    // events go on unchanged.
    return QObject::eventFilter(watched, event);
}

} // namespace rq6ui
