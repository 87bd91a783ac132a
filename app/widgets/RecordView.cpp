/*
 * A read-only text view that passes both the whole record and a copied selection through
 * withoutBreakMarks, so both ways out give the same text.
 */
#include "app/widgets/RecordView.h"

#include "app/i18n/BackendErrors.h"

#include <QMimeData>
#include <QTextDocumentFragment>

namespace rq6ui {

RecordView::RecordView(QWidget *parent)
    : QPlainTextEdit(parent) {
    setReadOnly(true);
}

QString RecordView::recordText() const {
    return withoutBreakMarks(toPlainText());
}

QMimeData *RecordView::createMimeDataFromSelection() const {
    auto *data = new QMimeData;
    // Only plain text is offered to the clipboard.
    data->setText(withoutBreakMarks(textCursor().selection().toPlainText()));
    return data;
}

} // namespace rq6ui
