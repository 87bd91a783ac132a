#pragma once

#include <QCoreApplication>

// One bare application object for the tests that need an event loop but no widgets.
inline QCoreApplication &application() {
    static int argc = 1;
    static char name[] = "rq6-core-test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}
