#pragma once
// The softpack dialog: the depalletizing templates as a list on a private working copy of the document. New, copy,
// set current and delete change only the copy; "完成" hands the copy's text to the window through `done` and closes,
// any other close drops it. The window keeps one dialog at a time and closes it when the camera group or the
// connection it was opened for goes away.
#include "pages/docking/SoftpackTemplates.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTableWidget;
class QVBoxLayout;

namespace rq6ui {

// What the table refresh works on: the window, the shared working copy and the table.
struct SoftpackDialogContext {
    QPointer<QWidget> window;
    std::shared_ptr<SkidlensJson> document;
    QTableWidget *table = nullptr;
};

class Rq6SoftpackDialog : public QDialog {
    Q_OBJECT

public:
    struct Hooks {
        // A name typed into a text input over the dialog; false when cancelled.
        std::function<bool(QWidget *parent, const QString &title, const QString &label, const QString &text,
                            QString *typed)>
            askName;
        // One operation-log line, already translated and filled.
        std::function<void(const QString &line)> appendLog;
        // "完成": the working copy's text (two-space indentation) and its template count.
        std::function<void(const std::string &text, int templates)> done;
        // Asked before Escape or the close button drops a working copy that differs from the opened one; true
        // closes. Unset: closes.
        std::function<bool(QWidget *dialog)> mayDiscardEdits;
    };

    // The working copy starts from the window's current depalletizing text.
    Rq6SoftpackDialog(QWidget *window, const std::string &currentParams, Hooks hooks);
    ~Rq6SoftpackDialog() override;

    void refreshSoftpackTable();
    std::string selectedSoftpackName() const;
    const SkidlensJson &workingDocument() const { return *context.document; }

    void onSoftpackAddClicked();
    void onSoftpackCopyClicked();
    void onSoftpackSetCurrentClicked();
    void onSoftpackDeleteClicked();
    void onSoftpackDoneClicked();

    // The working copy differs from the document the dialog opened with.
    bool hasUnsavedChanges() const;
    // The window closes the dialog of a camera group or connection that went away: nothing can be kept, so it does
    // not ask.
    void closeWithoutAsking();
    void reject() override;

    // Stamps of what it was opened for, so that the window can tell a stale dialog.
    int openedGroup = -1;
    quint64 openedEpoch = 0;

    struct Form {
        QVBoxLayout *dlgLayout = nullptr;
        QGroupBox *listBox = nullptr;
        QVBoxLayout *listBoxLayout = nullptr;
        QTableWidget *softpackTable = nullptr;
        QHBoxLayout *btnRow = nullptr;
        QLabel *hint = nullptr;
        QPushButton *activeBtn = nullptr, *removeBtn = nullptr, *copyBtn = nullptr, *newBtn = nullptr;
        QHBoxLayout *footerRow = nullptr;
        QLabel *applyHint = nullptr;
        QPushButton *closeBtn = nullptr;
    };
    const Form &form() const { return *ui; }

private:
    void log(const char *source, const QString &argument = QString());

    std::unique_ptr<Form> ui;
    SoftpackDialogContext context;
    Hooks hooks;
    std::string openedText;
    bool askBeforeDiscarding = true;
};

} // namespace rq6ui
