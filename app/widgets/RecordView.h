#pragma once

#include <QPlainTextEdit>

namespace rq6ui {

// A read-only view of a record of free text (the run log, the operation record). Its lines carry marks that keep an
// address on one line (withUnbrokenAddresses); a copy of a selection leaves them out, so that what is pasted is the
// address as it was written.
class RecordView : public QPlainTextEdit {
public:
    explicit RecordView(QWidget *parent = nullptr);

    // The whole record as a copy holds it.
    QString recordText() const;

protected:
    QMimeData *createMimeDataFromSelection() const override;
};

} // namespace rq6ui
