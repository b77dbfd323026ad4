/*
 * Makes the QApplication first, then calls InitGui, and hands back the function that deletes the
 * application at the end.
 */
#include <QApplication>

#include "platform/console.h"
#include "platform/window.h"

namespace {
QApplication* g_app = nullptr;

void EndApplication()
{
    delete g_app;
    g_app = nullptr;
}
}  // namespace

platform::EndWindowedApplication platform::CreateWindowedApplication(int& argc, char** argv)
{
    g_app = new QApplication(argc, argv);
    InitGui();
    return &EndApplication;
}
