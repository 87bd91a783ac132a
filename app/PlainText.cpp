/*
 * Guards tool tips by turning would-be markup into HTML showing its literal characters.
 */
#include "app/PlainText.h"

#include <QTextDocument>

namespace rq6ui {

QString plainToolTip(const QString &text) {
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

} // namespace rq6ui
