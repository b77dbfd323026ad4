// Fonts, drawing contexts, icons and cursors.
#include "platform/gdi.h"

#include <QApplication>
#include <QBuffer>
#include <QFontMetrics>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <map>
#include <unordered_map>

#include "platform/gui/gdi_objects.h"
#include "platform/resources.h"

namespace {

// The object that made each font handle. Made on first use and never destroyed, as
// fonts may go during static destruction.
std::unordered_map<const HFONT__*, CFont*>& Owners()
{
    static auto* owners = new std::unordered_map<const HFONT__*, CFont*>;
    return *owners;
}

// The font each window was last given (WM_SETFONT, or its dialog's).
std::unordered_map<HWND, HFONT>& WindowFonts()
{
    // The map owns nothing; CFont::DeleteObject drops the entries of a font before freeing it, so
    // WindowFont never returns a handle that CFont has freed.
    static auto* fonts = new std::unordered_map<HWND, HFONT>;
    return *fonts;
}

QFont FontOf(const CFont* f)
{
    // A null font and a CFont that holds no handle yet both fall back to the application's font.
    HFONT h = f ? f->GetSafeHandle() : nullptr;
    return h ? h->font : QApplication::font();
}

}  // namespace

CFont::CFont() = default;
CFont::~CFont() { DeleteObject(); }

BOOL CFont::CreateFontIndirect(const LOGFONT* lf)
{
    // Releasing the old handle first makes windows that used it forget it, so they are not left
    // with a dangling pointer.
    DeleteObject();
    QFont f(QString::fromStdString(lf->lfFaceName));
    // A point size wins over lfHeight. Either sign of lfHeight means pixels here: -16 and 16 both
    // give 16. With both at zero the size stays Qt's default.
    if (lf->pointSize > 0)
        f.setPointSizeF(lf->pointSize);
    else if (lf->lfHeight != 0)
        f.setPixelSize(lf->lfHeight < 0 ? -lf->lfHeight : lf->lfHeight);
    // Only two weights come out: 600 becomes normal, 700 and above bold.
    f.setWeight(lf->lfWeight >= 700 ? QFont::Bold : QFont::Normal);
    f.setItalic(lf->lfItalic != 0);
    f.setUnderline(lf->lfUnderline != 0);
    m_hFont = std::make_unique<HFONT__>(f);
    // The entry is a bare pointer to this object; DeleteObject, which the destructor also runs,
    // takes it out again.
    Owners()[m_hFont.get()] = this;
    return TRUE;
}

int CFont::GetLogFont(LOGFONT* lf) const
{
    if (!m_hFont)
        return 0;
    const QFont& f = m_hFont->font;
    lf->lfFaceName = f.family().toStdString();
    // A font sized in pixels reports -1 here, which CreateFontIndirect takes as no point size and
    // so goes by lfHeight.
    lf->pointSize = f.pointSizeF();
    lf->lfHeight = -QFontMetrics(f).height();
    lf->lfWeight = f.bold() ? 700 : 400;
    lf->lfItalic = f.italic() ? 1 : 0;
    lf->lfUnderline = f.underline() ? 1 : 0;
    return 1;
}

BOOL CFont::DeleteObject()
{
    if (!m_hFont)
        return FALSE;
    // Windows that use the font forget it.
    std::erase_if(WindowFonts(), [this](const auto& entry) { return entry.second == m_hFont.get(); });
    // Both maps are keyed or matched by the handle's address, so they are cleaned before the reset
    // frees it.
    Owners().erase(m_hFont.get());
    m_hFont.reset();
    return TRUE;
}

HFONT CFont::GetSafeHandle() const { return m_hFont.get(); }

CFont* CFont::FromHandle(HFONT h)
{
    auto it = h ? Owners().find(h) : Owners().end();
    return it != Owners().end() ? it->second : nullptr;
}

std::size_t platform::LiveFontCount() { return HFONT__::live; }

void platform::gui::SetWindowFont(HWND h, HFONT font)
{
    // A null font removes the entry instead of storing null, so the map holds only windows with a
    // font of their own.
    if (font)
        WindowFonts()[h] = font;
    else
        WindowFonts().erase(h);
}

HFONT platform::gui::WindowFont(HWND h)
{
    auto it = WindowFonts().find(h);
    return it != WindowFonts().end() ? it->second : nullptr;
}

HBRUSH GetStockObject(int which)
{
    // The handle is the address of a slot, which makes it distinct and non-null for 0 to 7; the
    // slots stay empty and there is nothing to free.
    static HBRUSH__* stock[8] = {};
    return which >= 0 && which < 8 ? reinterpret_cast<HBRUSH>(&stock[which]) : nullptr;
}

COLORREF CDC::SetTextColor(COLORREF c)
{
    COLORREF old = m_text;
    m_text = c;
    return old;
}

int CDC::SetBkMode(int mode)
{
    int old = m_bkMode;
    m_bkMode = mode;
    return old;
}

CFont* CDC::SelectObject(CFont* pFont)
{
    // Only the pointer is kept, so the font must outlive its selection. With null selected,
    // GetTextExtent measures in the application's font.
    CFont* old = m_pFont;
    m_pFont = pFont;
    return old;
}

CSize CDC::GetTextExtent(const std::string& text) const
{
    QFontMetrics fm(FontOf(m_pFont));
    QString t = QString::fromStdString(text);
    return {fm.horizontalAdvance(t), fm.height()};
}

HICON LoadIcon(UINT nIDResource)
{
    // Shared icons, as the system's are: loaded once and kept for the process (the
    // map is never destroyed, so they stay reachable to the end).
    static auto& cache = *new std::map<UINT, HICON>;
    auto it = cache.find(nIDResource);
    if (it != cache.end())
        return it->second;
    QIcon icon;
    for (const platform::ResourceFile* f : platform::FindResourceFiles("ICON", static_cast<int>(nIDResource))) {
        // A named format spares loading every image plugin to ask which one it is.
        QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(f->data), static_cast<qsizetype>(f->size));
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer, QByteArrayLiteral("png"));
        reader.setAutoDetectImageFormat(false);
        QImage img = reader.read();
        if (img.isNull()) {
            buffer.seek(0);
            img.loadFromData(bytes);
        }
        if (!img.isNull())
            icon.addPixmap(QPixmap::fromImage(img));
    }
    if (icon.isNull())
        return nullptr;  // not kept: the resources may be registered later
    HICON h = new HICON__{icon};
    cache[nIDResource] = h;
    return h;
}

void platform::gui::UseProgramIcon()
{
    static bool done = false;
    if (done)
        return;
    if (HICON h = ::LoadIcon(128)) {
        QApplication::setWindowIcon(h->icon);
        done = true;
    }
}

HCURSOR LoadStandardCursor(const char* name)
{
    std::string n = name ? name : "";
    Qt::CursorShape shape = n == "hand" ? Qt::PointingHandCursor : n == "wait" ? Qt::WaitCursor : Qt::ArrowCursor;
    static auto& cache = *new std::map<std::string, HCURSOR>;  // kept, as LoadIcon's
    // The lookup inserts a null entry for a new name, and the reference lets the line below fill
    // it in place.
    auto& c = cache[n];
    if (!c)
        c = new HICON__{QIcon(), true, shape};
    return c;
}

HICON CopyIcon(HICON hIcon) { return hIcon ? new HICON__(*hIcon) : nullptr; }

BOOL DestroyIcon(HICON hIcon)
{
    // Meant for handles from CopyIcon. The caches of LoadIcon and LoadStandardCursor keep their
    // pointers and would hand out a deleted one again.
    delete hIcon;
    return TRUE;
}

HINSTANCE AfxGetResourceHandle()
{
    // Only the address matters, as a non-null handle that stays the same for the whole run.
    static int module;
    return reinterpret_cast<HINSTANCE>(&module);
}
