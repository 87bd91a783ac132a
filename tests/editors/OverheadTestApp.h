#pragma once

#include <QApplication>

// One widget application for the top-view tests; gtest's own main runs them.
inline QApplication &overheadTestApp()
{
    static int argc = 1;
    static char name[] = "rq6-overhead-test";
    static char *argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}
