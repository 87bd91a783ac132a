#pragma once

// Restarting and shutting down the connected center: the confirmed request drops the window's connection at once,
// one call goes to the center in the background, the streams stop, and a restart reconnects by itself a few times.

#include "client/CenterTypes.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace rq6ui {

class BackgroundRunner;
class LiveConnection;

struct CenterRestartResult {
    int code = -1;
    QString message;
    QString host;
    quint16 port = 0;
};

struct CenterShutdownResult {
    int code = -1;
    QString message;
};

class CenterControl : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        std::function<void(const QString &line)> appendLog;
        // A Yes/No question on the window; true for Yes.
        std::function<bool(const QString &title, const QString &text)> askYesNo;
        // Before a restart or shutdown ends the shown group and its parameters: true when nothing typed would be
        // lost or the user chose to go on. `question` names the action.
        std::function<bool(const char *question)> mayDropTypedEdits;
        // Values typed into the pages wait for a deploy: the edits question is then the only one the action asks.
        std::function<bool()> holdsTypedEdits;
        std::function<int()> permissionLevel;
        std::function<void(int level, const QString &text)> setBanner;
        // The device dialog's status label, when one is open, takes this source text (translated by the label).
        std::function<void(const QString &source)> setStatusText;
        std::function<void()> resetStreamViews;
        std::function<void()> refreshConnectionState;
        // The camera-group list and cards go (shutdown).
        std::function<void()> clearCameraGroups;
        // Runs a task on the window's pool after logging `logText`; empty: the runner directly.
        std::function<void(const QString &logText, std::function<void()> task)> runBackground;
    };

    // `runner` and `connection` outlive this object's tasks: their owner shuts the runner down first.
    CenterControl(LiveConnection &connection, BackgroundRunner &runner, Hooks hooks, QObject *parent = nullptr);

    // After a restart reply, when the window is neither connected nor connecting, reconnect at each of these.
    std::vector<int> reconnectDelaysMs{3500, 7000, 12000};

    void onRestartCenterClicked();
    void onCenterRestartFinished(const CenterRestartResult &result);
    void onShutdownCenterClicked();
    void onCenterShutdownFinished(const CenterShutdownResult &result);

private:
    // Drops the connection state at once; returns the stream epoch the drop set.
    std::uint64_t dropConnection(bool clearGroups);
    void log(const QString &line) const;
    void run(const QString &logText, std::function<void()> task);
    // Under the camera lock: the streams stop only when no newer connection took over meanwhile.
    void stopStreamsIfCurrent(std::uint64_t epoch);
    // The action's one question: the edits question when typed values would be lost, else its own Yes/No.
    bool mayGoOn(const char *overTypedEdits, const char *title, const char *text);

    LiveConnection &connection;
    BackgroundRunner &runner;
    Hooks hooks;
};

} // namespace rq6ui
