#pragma once

#include <QString>

#include <functional>

class QWidget;

// A start-up hook: shortly after the application object exists it looks through the top-level windows for a push
// button named "protocolConfigButton" and makes its click open the protocol configuration for the center shown in
// the same window ("centerHostEdit", "centerPortSpinBox"). It retries every interval until the 40th retry.
namespace rq6protocols {

// Makes the window that a bound button opens (host, port, parent); it is shown, raised and activated, and deleted
// when closed.
using ProtocolDialogFactory = std::function<QWidget *(const QString &host, int port, QWidget *parent)>;

struct ProtocolConfigButtonBinderSettings {
    int intervalMs = 250;
    ProtocolDialogFactory factory;          // by default the protocol configuration window; empty: nothing opens
    std::function<void(int attempt)> onScan; // told of every scan, for instance in tests
};

// Replaces the settings; call before the application object is made to steer the first scan too. Linking a caller
// of this also keeps the start-up hook in the program.
void setProtocolConfigButtonBinderSettings(ProtocolConfigButtonBinderSettings settings);
// Sets only the factory, keeping the interval.
void setProtocolDialogFactory(ProtocolDialogFactory factory);

// Queues the first scan on the application object; the start-up hook calls it.
void queueFirstScan();
// One scan; schedules the next itself.
void bindProtocolConfigButtons(int attempt);

} // namespace rq6protocols
