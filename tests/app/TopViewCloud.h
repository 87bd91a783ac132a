#pragma once

namespace rq6ui {
class Rq6MainWindow;
}

// A small depth cloud of camera 0 as the window's latest, so that the top view opens at once instead of waiting for
// the stream.
void giveTopViewCloud(rq6ui::Rq6MainWindow &window);
