#pragma once

#include <QLabel>

namespace rq6ui {

// A one-line label that shows as much of its text as its width allows, ending in "…", and then carries the whole
// text as its tool tip. It asks for the width of the whole text but accepts any smaller one, so a narrow panel
// shrinks it instead of cutting its neighbours.
class ElidingLabel : public QLabel {
public:
    explicit ElidingLabel(const QString &text = QString(), QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return m_fullText; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Only a shown label has its real width; a hidden one keeps the whole text.
    void elide(bool shown);

    QString m_fullText;
};

} // namespace rq6ui
