#include "platform/drop_files.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <vector>

#include "platform/gui/records.h"
#include "platform/window.h"

struct DropFiles {
    std::vector<std::string> paths;
};

namespace platform::gui {
namespace {

std::vector<std::string> LocalFiles(const QMimeData* data)
{
    std::vector<std::string> paths;
    if (!data)
        return paths;
    QList<QUrl> urls = data->urls();
    // From another program over X11 the list may come only as its bytes.
    if (urls.isEmpty())
        for (const QByteArray& line : data->data(QStringLiteral("text/uri-list")).split('\n'))
            if (!line.trimmed().isEmpty() && !line.startsWith('#'))
                urls << QUrl::fromEncoded(line.trimmed());
    for (const QUrl& url : urls)
        if (url.isLocalFile())
            paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
    return paths;
}

// On the window and each of its controls (and their inner parts, such as a text
// field's viewport), so that a drop anywhere reaches the window.
class DropFilter : public QObject {
public:
    DropFilter(HWND target, QObject* parent) : QObject(parent), m_target(target) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* d = static_cast<QDropEvent*>(e);
            if (LocalFiles(d->mimeData()).empty())
                return false;
            d->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto* d = static_cast<QDropEvent*>(e);
            DropFiles drop{LocalFiles(d->mimeData())};
            if (drop.paths.empty())
                return false;
            d->acceptProposedAction();
            ::SendMessage(m_target, WM_DROPFILES, reinterpret_cast<WPARAM>(&drop), 0);
            return true;
        }
        default:
            return false;
        }
    }

private:
    HWND m_target;
};

}  // namespace
}  // namespace platform::gui

void DragAcceptFiles(HWND hWnd, BOOL bAccept)
{
    using namespace platform::gui;
    WindowRecord* r = RecordOf(hWnd);
    if (!r || !r->widget)
        return;
    QWidget* w = r->widget;
    // The filter has no meta-object of its own, so it is told apart by its type.
    for (QObject* child : w->children())
        if (dynamic_cast<DropFilter*>(child))
            delete child;
    if (!bAccept)
        return;
    auto* filter = new DropFilter(hWnd, w);
    w->setAcceptDrops(true);
    w->installEventFilter(filter);
    for (QWidget* child : w->findChildren<QWidget*>())
        child->installEventFilter(filter);
}

UINT DragQueryFile(HDROP hDrop, UINT iFile, std::string& path)
{
    path.clear();
    if (!hDrop)
        return 0;
    if (iFile == 0xFFFFFFFF)
        return static_cast<UINT>(hDrop->paths.size());
    if (iFile >= hDrop->paths.size())
        return 0;
    path = hDrop->paths[iFile];
    return static_cast<UINT>(path.size());
}
