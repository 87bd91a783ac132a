#pragma once

#include <QApplication>

// One widget application for the top-view tests; gtest's own main runs them. It is never destroyed: at exit its
// destructor would run after the statics of the OpenGL and translation layers it still refers to.
inline QApplication &overheadTestApp()
{
    static int argc = 1;
    static char name[] = "rq6-overhead-test";
    static char *argv[] = {name, nullptr};
    static QApplication *app = new QApplication(argc, argv);
    return *app;
}
