/*
 * Makes the QApplication before calling InitGui, which does nothing without one.
 */
#include <QApplication>

#include "platform/console.h"
#include "platform/window.h"

QCoreApplication* platform::CreateWindowedApplication(int& argc, char** argv)
{
    auto* app = new QApplication(argc, argv);
    InitGui();
    return app;
}
