#pragma once

// Whether the result the panels show is still the current one. From the moment the connection is lost it is the last
// result received, and it stays so until a new result arrives: a link that comes back with only triggered runs
// brings none, and the old result is no more current for that. Every panel that shows a result follows this one
// state (LastResultNotice below, plus its own muting of "valid" and "live" looks), so that no page decides it alone.
// Other things read from the center (its camera groups, its cameras' states) are marked the same way, each with its
// own words for the mark. GUI thread only.

#include <QDateTime>
#include <QLabel>
#include <QObject>
#include <QPointer>

namespace rq6ui {

class LastResult : public QObject {
    Q_OBJECT

public:
    // `markSource`: the untranslated mark, %1 taking the time it was received.
    explicit LastResult(QString markSource = QStringLiteral("最后收到的结果（%1），之后未再收到新结果"),
                        QObject *parent = nullptr)
        : QObject(parent), mark(std::move(markSource)) {}

    // A new result is on screen: it is current.
    void arrived(const QDateTime &at);
    // Nothing can come while the connection is down: a result on screen is the last one received.
    void connectionLost();
    // The panels no longer show a result (a reset of the connection or of the group).
    void forget();
    // The link answers again and what was read is still what the window works with (its group list): current again,
    // read when it was.
    void confirmed();

    bool stale() const { return isStale; }
    QDateTime receivedAt() const { return received; }
    // The mark a panel shows over a stale result, in the window's language at the time of the call.
    QString markText() const;

signals:
    void changed();

private:
    QString mark;
    QDateTime received;
    bool isStale = false;
};

// The mark line of one panel: shown, word-wrapped, while the result is stale, hidden while it is current, and
// written anew on every change of state or language.
class LastResultNotice : public QLabel {
    Q_OBJECT

public:
    LastResultNotice(const LastResult *state, QWidget *parent);

private:
    void follow();
    QPointer<const LastResult> state;
};

} // namespace rq6ui
