// Folder changes over QFileSystemWatcher, gathered for a short moment so that a
// file written, synced and renamed in makes one message. A folder not made yet is
// left to its owner to make: its parent is watched until it appears.
#include "platform/folder_watch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

namespace platform {

BOOL WatchFolder(HWND hWnd, UINT message, const std::string& path)
{
    QString folder = QDir::cleanPath(QString::fromStdString(path));
    QString parent = QFileInfo(folder).path();
    if (!QDir().mkpath(parent))
        return FALSE;
    // Goes with the application object, at the end of the program.
    auto* watcher = new QFileSystemWatcher(QCoreApplication::instance());
    if (!watcher->addPath(parent)) {
        delete watcher;
        return FALSE;
    }
    if (QFileInfo(folder).isDir())
        watcher->addPath(folder);
    auto* gather = new QTimer(watcher);
    gather->setSingleShot(true);
    gather->setInterval(100);
    QObject::connect(gather, &QTimer::timeout, [hWnd, message] {
        if (IsWindow(hWnd))
            ::PostMessage(hWnd, message, 0, 0);
    });
    QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, gather, [watcher, gather, folder](const QString& changed) {
        if (changed != folder) {
            if (!watcher->directories().contains(folder) && QFileInfo(folder).isDir())
                watcher->addPath(folder);
            else
                return;  // something else beside it
        }
        if (!gather->isActive())
            gather->start();
    });
    return TRUE;
}

}  // namespace platform
