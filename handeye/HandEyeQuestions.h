#pragma once
// The modal boxes of the hand-eye tool, replaceable so that tests answer them without nested event loops. The
// defaults show the real message boxes (without parent, as the tool always did).
#include <QString>

#include <functional>

class QWidget;

namespace rq6handeye {

struct HandEyeQuestions {
    // A box titled "温馨提示" with the (already translated) text, accepted by itself after the given time when it is
    // positive.
    std::function<void(const QString &text, int milliseconds)> timedNotice;
    // An OK/Cancel box with a text and an informative text (both already translated), OK the default; true for OK.
    std::function<bool(const QString &text, const QString &informativeText)> confirm;
    // A Yes/No box with a title and a text (both already translated) over the parent; true for Yes.
    std::function<bool(QWidget *parent, const QString &title, const QString &text)> yesNo;
};

HandEyeQuestions defaultHandEyeQuestions();

} // namespace rq6handeye
