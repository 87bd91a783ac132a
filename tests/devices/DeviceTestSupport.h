#pragma once
// One application object per device test program, with a private settings store and working folder.

#include <functional>

// Turns the event loop until `done` holds or `timeoutMs` passed; true when it holds.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 20000);

// A UDP port of the loopback interface that is free right now.
int freeUdpPort();

// A TCP port of 127.0.0.1 bound without listening while this lives: every connect to it is refused at once.
class RefusingTcpPort {
public:
    // Port 0 takes a free one. False when the port is taken.
    bool hold(int port = 0);
    int port() const { return heldPort; }
    ~RefusingTcpPort();

private:
    int fd = -1;
    int heldPort = 0;
};
