// The animation control: a clip from res/ played on a timer of its own.
#include "platform/animate.h"

#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <vector>

#include "platform/avi.h"
#include "platform/gui/control_kinds.h"

namespace {

// Plays one clip at a time: OpenClip shows frame 0, Play sets the range and starts the timer, and
// each tick has Step choose a frame for Show to decode into m_image. Painting only draws that
// image, so a repaint never decodes.
class AnimateWidget : public QWidget {
public:
    AnimateWidget(DWORD style, QWidget* parent) : QWidget(parent), m_style(style)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Step(); });
    }

    bool OpenClip(UINT id)
    {
        // The timer stops before the clip closes, so no tick asks a closed clip for a frame. Id 0
        // just closes the clip and repaints the control empty.
        Stop();
        m_clip.Close();
        m_frame = -1;
        if (id == 0) {
            update();
            return true;
        }
        if (!m_clip.OpenResource(static_cast<int>(id)))
            return false;
        Show(0);
        return true;
    }

    bool Play(int from, int to, int repeat)
    {
        if (!m_clip.IsOpen())
            return false;
        int last = m_clip.GetFrameCount() - 1;
        m_from = std::clamp(from, 0, last);
        // A negative or too large end means the last frame: with 10 frames, to = -1 gives 9.
        m_to = (to < 0 || to > last) ? last : to;
        m_repeat = repeat;
        Show(m_from);
        // Microseconds become whole milliseconds, so 66666 gives 66. The minimum of 1 matters
        // because a zero interval would fire whenever the event loop is idle.
        m_timer.start(std::max(1, static_cast<int>(m_clip.GetMicroSecPerFrame() / 1000)));
        return true;
    }

    void Stop() { m_timer.stop(); }
    int Frame() const { return m_clip.IsOpen() ? m_frame : -1; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_clip.IsOpen() || m_image.isNull())
            return;
        QPainter p(this);
        // The clip has one size; on a screen of a larger scale it is filtered, not
        // stair-stepped, as the icons beside it are drawn at that scale.
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPoint at(0, 0);
        if (m_style & ACS_CENTER)
            at = QPoint((width() - m_image.width()) / 2, (height() - m_image.height()) / 2);
        p.drawImage(at, m_image);
    }

private:
    void Show(int n)
    {
        std::vector<std::uint32_t> px(static_cast<std::size_t>(m_clip.GetWidth() * m_clip.GetHeight()));
        if (!m_clip.DecodeFrame(n, px.data(), (m_style & ACS_TRANSPARENT) ? TRUE : FALSE))
            return;
        m_frame = n;
        // This QImage only borrows px, which is freed on return; copy() gives m_image its own
        // pixels.
        m_image = QImage(reinterpret_cast<const uchar*>(px.data()), m_clip.GetWidth(), m_clip.GetHeight(),
                         QImage::Format_ARGB32)
                      .copy();
        update();
    }

    void Step()
    {
        int next = m_frame + 1;
        if (next > m_to) {
            // Counts finished passes: with range 0 to 3 and repeat 2, the first pass leaves 1 and
            // goes back to 0, the second leaves 0 and stops with frame 3 still showing. Zero or a
            // negative count loops until stopped.
            if (m_repeat > 0 && --m_repeat == 0) {
                m_timer.stop();
                return;
            }
            next = m_from;
        }
        Show(next);
    }

    DWORD m_style;
    platform::AviClip m_clip;
    QTimer m_timer;
    QImage m_image;
    int m_frame = -1, m_from = 0, m_to = 0, m_repeat = -1;
};

AnimateWidget* WidgetOf(CWnd* w) { return w ? dynamic_cast<AnimateWidget*>(w->GetWidget()) : nullptr; }

// The control's messages, answered by the widget whatever object is attached.
bool AnimateDefault(QWidget* widget, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    auto* w = dynamic_cast<AnimateWidget*>(widget);
    if (!w)
        return false;
    switch (message) {
    case ACM_OPEN:
        *result = w->OpenClip(static_cast<UINT>(lParam));
        return true;
    // lParam packs the first frame in its low word and the last in its high word; the signed
    // 16-bit casts turn 0xFFFF into -1, which Play takes as the end of the clip.
    case ACM_PLAY:
        *result = w->Play(static_cast<std::int16_t>(LOWORD(static_cast<std::uintptr_t>(lParam))),
                          static_cast<std::int16_t>(HIWORD(static_cast<std::uintptr_t>(lParam))), static_cast<int>(wParam));
        return true;
    case ACM_STOP:
        w->Stop();
        *result = TRUE;
        return true;
    default:
        return false;
    }
}

QWidget* MakeAnimate(const platform::DialogItemTemplate& item, QWidget* parent, HWND)
{
    auto* w = new AnimateWidget(item.style, parent);
    w->setFocusPolicy(Qt::NoFocus);
    return w;
}

}  // namespace

void platform::gui::RegisterAnimateKind() { RegisterControlKind("SysAnimate32", MakeAnimate, AnimateDefault); }

int platform::AnimationCurrentFrame(CWnd* pCtrl)
{
    AnimateWidget* w = WidgetOf(pCtrl);
    return w ? w->Frame() : -1;
}
