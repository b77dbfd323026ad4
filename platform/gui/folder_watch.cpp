// Folder changes over QFileSystemWatcher, gathered for a short moment so that a
// file written, synced and renamed in makes one message.
#include "platform/folder_watch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileSystemWatcher>
#include <QTimer>

namespace platform {

BOOL WatchFolder(HWND hWnd, UINT message, const std::string& path)
{
    QString folder = QString::fromStdString(path);
    if (!QDir().mkpath(folder))
        return FALSE;
    // Goes with the application object, at the end of the program.
    auto* watcher = new QFileSystemWatcher(QCoreApplication::instance());
    if (!watcher->addPath(folder)) {
        delete watcher;
        return FALSE;
    }
    auto* gather = new QTimer(watcher);
    gather->setSingleShot(true);
    gather->setInterval(100);
    QObject::connect(gather, &QTimer::timeout, [hWnd, message] {
        if (IsWindow(hWnd))
            ::PostMessage(hWnd, message, 0, 0);
    });
    QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, gather, [gather] {
        if (!gather->isActive())
            gather->start();
    });
    return TRUE;
}

}  // namespace platform
