/*
 * Supplies the whole look of the batch dialog as one constant style sheet. Plain type selectors
 * set the base look of labels, inputs, tables and buttons, and selectors with an object name then
 * change single widgets. The link to the widgets is text only: a widget whose object name differs
 * from the selector simply keeps the base look, with no error at build time or run time.
 */
#include "batch/BatchStyle.h"

namespace rq6batch {

// The text is the same on each call and depends on no state, so it can be fetched again at any
// time. The rules reach only the widget the sheet is set on and its children, and the dialog
// background also needs the object name batchManagerDialog.
QString batchDialogStyleSheet() {
    // A rule with an object name outranks the plain type rule and replaces just the properties it
    // lists: compactButton changes the padding and takes colours, border and radius from
    // QPushButton. The focus rule sets border-color alone, so the 1px width stays and nothing
    // shifts. The progress chunk has radius 4px because the 5px bar loses 1px to its border. Keep
    // the braces balanced, since Qt drops a sheet it cannot parse.
    return QStringLiteral(R"(
QDialog#batchManagerDialog { background: #171c26; color: #e8eef8;
  font-family: 'Microsoft YaHei UI', 'Segoe UI', 'Noto Sans CJK SC', sans-serif; font-size: 13px; }
QLabel { color: #e8eef8; }
QLabel#pageTitle { color: #f7f9ff; font-size: 22px; font-weight: 600; }
QLabel#pageSubtitle, QLabel#sectionHint, QLabel#fieldHint { color: #8492a8; font-size: 12px; }
QLabel#securityBadge { background: #16372e; color: #68ddb0; border: 1px solid #285c4d; border-radius: 12px;
  padding: 4px 10px; font-size: 12px; font-weight: 600; }
QLabel#sectionTitle { color: #f1f5fb; font-size: 15px; font-weight: 600; }
QLabel#fieldLabel { color: #aeb9ca; font-size: 12px; font-weight: 600; }
QLabel#statusCaption { color: #758399; font-size: 11px; font-weight: 600; }
QLabel#statusValue { color: #e8eef8; font-size: 12px; font-weight: 600; }
QLabel#microBadge { color: #8eb7ff; background: #1c3152; border: 1px solid #2d4b77; border-radius: 9px;
  font-size: 11px; padding: 2px 8px; }
QLabel#valuePreview { color: #9fb1c9; background: #1b2230; border: 1px solid #313d50; border-radius: 6px;
  padding: 7px 9px; }
QLabel#safetyNote { color: #b8c9e4; background: #1b2b43; border: 1px solid #294a72; border-radius: 7px;
  padding: 8px 10px; }
QLabel#applyNote { color: #b8c9e4; background: #1b2b43; border: 1px solid #294a72; border-radius: 7px;
  padding: 3px 9px; font-size: 12px; }
QLabel#upgradeNote { color: #e8c887; background: #352b1c; border: 1px solid #66502a; border-radius: 7px;
  padding: 9px 11px; }
QFrame#panel, QFrame#statusPanel, QTabWidget::pane, QWidget#parameterPage, QWidget#upgradePage,
QWidget#protocolPage { background: #202733; border: 1px solid #303a4b; border-radius: 10px; }
QTabBar::tab { background: transparent; color: #8996aa; padding: 6px 12px; }
QTabBar::tab:selected { color: #f5f8ff; border-bottom: 2px solid #4c8dff; }
QPlainTextEdit, QLineEdit, QSpinBox, QComboBox { background: #171d27; color: #edf2fa; border: 1px solid #374255;
  border-radius: 7px; padding: 6px 9px; }
QPlainTextEdit:focus, QLineEdit:focus, QSpinBox:focus, QComboBox:focus { border-color: #4c8dff; }
QPlainTextEdit:disabled, QLineEdit:disabled, QSpinBox:disabled, QComboBox:disabled { color: #687589; }
QTableWidget { background: #171d27; alternate-background-color: #1b2330; selection-background-color: #294f83;
  gridline-color: transparent; color: #e8eef8; }
QHeaderView::section { background: #252e3d; color: #9facbf; font-weight: 600; border: none; padding: 4px 6px; }
QProgressBar { background: #171d27; border: 1px solid #354154; border-radius: 5px; text-align: center;
  font-size: 11px; min-height: 16px; color: #e8eef8; }
QProgressBar::chunk { background: #4c8dff; border-radius: 4px; }
QPushButton { background: #2b3444; color: #e8eef8; border: 1px solid #414e63; border-radius: 7px; padding: 6px 15px;
  font-weight: 600; }
QPushButton:disabled { background: #242b37; color: #5f6a7d; }
QPushButton#primaryButton { background: #3978e4; }
QPushButton#successButton { background: #237653; }
QPushButton#dangerButton { background: #6d3037; color: #ffdfe2; }
QPushButton#ghostButton { background: transparent; color: #aeb9c9; }
QPushButton#compactButton { padding: 2px 4px; }
QSplitter::handle { background: transparent; }
QSplitter::handle:horizontal { width: 10px; }
QScrollBar:vertical { width: 9px; background: transparent; }
QScrollBar::handle:vertical { background: #3e4a5e; border-radius: 4px; }
QScrollBar:horizontal { height: 9px; background: transparent; }
QScrollBar::handle:horizontal { background: #3e4a5e; border-radius: 4px; }
QToolTip { background: #252e3d; color: #eff4fb; border: 1px solid #374255; }
)");
}

} // namespace rq6batch
