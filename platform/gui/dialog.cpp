// Dialogs built from the templates in res/, the basic controls, and frames.
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <map>

#include "platform/gui/window_internal.h"
#include "platform/winapp.h"

namespace platform::gui {
namespace {

std::map<std::string, ControlFactory>& Factories()
{
    static std::map<std::string, ControlFactory> f;
    return f;
}

// The top-level window of a dialog: keys and the close box go to the dialog's object.
class DialogWidget : public QDialog {
public:
    explicit DialogWidget(HWND self) : m_self(self) {}
    HWND m_self;

protected:
    void reject() override { ::SendMessage(m_self, WM_COMMAND, IDCANCEL, 0); }
    void closeEvent(QCloseEvent* e) override
    {
        e->ignore();
        ::SendMessage(m_self, WM_CLOSE, 0, 0);
    }
};

// Static text that asks its parent for its colours before it paints, as the
// classic control-colour request does.
class StaticWidget : public QLabel {
public:
    StaticWidget(HWND self, DWORD style, QWidget* parent) : QLabel(parent), m_self(self), m_style(style) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        CDC dc;
        QColor base = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
        dc.m_text = RGB(static_cast<BYTE>(base.red()), static_cast<BYTE>(base.green()), static_cast<BYTE>(base.blue()));
        if (m_self->parent)
            ::SendMessage(m_self->parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(&dc), reinterpret_cast<LPARAM>(m_self));
        QPainter p(this);
        p.setFont(font());
        p.setPen(QColor(GetRValue(dc.m_text), GetGValue(dc.m_text), GetBValue(dc.m_text)));
        int flags = Qt::TextWordWrap;
        DWORD type = m_style & SS_TYPEMASK;
        flags |= type == SS_CENTER ? Qt::AlignHCenter : type == SS_RIGHT ? Qt::AlignRight : Qt::AlignLeft;
        flags |= (m_style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop;
        p.drawText(rect(), flags, text());
        setProperty("wendlowTextColor", static_cast<uint>(dc.m_text));
    }

private:
    HWND m_self;
    DWORD m_style;
};

QWidget* MakeStatic(const DialogItemTemplate& item, QWidget* parent, HWND self)
{
    auto* l = new StaticWidget(self, item.style, parent);
    l->setProperty("wendlowText", QString::fromStdString(item.text));
    l->setText(QString::fromStdString(item.text));
    l->setAccessibleName(QString::fromStdString(item.text));
    l->setFocusPolicy(Qt::NoFocus);
    return l;
}

QWidget* MakeIcon(const DialogItemTemplate& item, QWidget* parent, HWND)
{
    auto* l = new QLabel(parent);
    bool ok = false;
    int id = QString::fromStdString(item.text).toInt(&ok);
    if (ok) {
        QIcon icon = IconOf(LoadIcon(static_cast<UINT>(id)));
        // At the screen's own scale, so that a 2x screen gets the 64 px drawing.
        l->setPixmap(icon.pixmap(QSize(32, 32), l->devicePixelRatioF()));
    }
    l->setFocusPolicy(Qt::NoFocus);
    return l;
}

// A multi-line edit takes Enter as a line break only when it wants Return; otherwise
// Enter goes on to the dialog (its default button) and Ctrl+Enter breaks the line.
class MultiLineEdit : public QPlainTextEdit {
public:
    MultiLineEdit(DWORD style, QWidget* parent) : QPlainTextEdit(parent), m_style(style) {}

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
        if (enter && !(m_style & ES_WANTRETURN)) {
            if (!(e->modifiers() & Qt::ControlModifier)) {
                e->ignore();
                return;
            }
        }
        if (enter) {
            // Shift+Enter would make a soft break; a break is a break here.
            insertPlainText(QStringLiteral("\n"));
            e->accept();
            return;
        }
        QPlainTextEdit::keyPressEvent(e);
    }

private:
    DWORD m_style;
};

QWidget* MakeEdit(const DialogItemTemplate& item, QWidget* parent, HWND self)
{
    if (item.style & ES_MULTILINE) {
        auto* e = new MultiLineEdit(item.style, parent);
        e->setTabChangesFocus(true);
        e->setLineWrapMode((item.style & ES_AUTOHSCROLL) ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
        e->setVerticalScrollBarPolicy((item.style & WS_VSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
        e->setHorizontalScrollBarPolicy((item.style & WS_HSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        e->setReadOnly(item.style & ES_READONLY);
        QObject::connect(e, &QPlainTextEdit::textChanged, [self] { NotifyParent(self, EN_CHANGE); });
        return e;
    }
    auto* e = new QLineEdit(parent);
    e->setFrame(item.style & WS_BORDER);
    if (item.style & ES_PASSWORD)
        e->setEchoMode(QLineEdit::Password);
    e->setReadOnly(item.style & ES_READONLY);
    QObject::connect(e, &QLineEdit::textChanged, [self] { NotifyParent(self, EN_CHANGE); });
    return e;
}

QWidget* MakeButton(const DialogItemTemplate& item, QWidget* parent, HWND self)
{
    DWORD type = item.style & BS_TYPEMASK;
    QAbstractButton* b;
    if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX) {
        auto* c = new QCheckBox(QString::fromStdString(item.text), parent);
        if (type == BS_CHECKBOX) {
            // A plain check box does not toggle itself; its owner sets the mark.
            c->setCheckable(true);
            QObject::connect(c, &QCheckBox::clicked, c, [c](bool checked) { c->setChecked(!checked); });
        }
        b = c;
    } else {
        auto* p = new QPushButton(QString::fromStdString(item.text), parent);
        p->setDefault(type == BS_DEFPUSHBUTTON);
        p->setAutoDefault(true);
        b = p;
    }
    QObject::connect(b, &QAbstractButton::clicked, [self] { NotifyParent(self, BN_CLICKED); });
    return b;
}

void RegisterBuiltInKinds()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    auto& f = Factories();
    f.emplace("static", MakeStatic);
    f.emplace("icon", MakeIcon);
    f.emplace("edit", MakeEdit);
    f.emplace("button", MakeButton);
    RegisterAnimateKind();
}


}  // namespace

QString StripMnemonic(QString t)
{
    t.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    t.replace(QLatin1String("&&"), QLatin1String("&"));
    if (t.endsWith(QLatin1Char(':')))
        t.chop(1);
    return t;
}

void RegisterControlKind(const std::string& kind, ControlFactory factory)
{
    RegisterBuiltInKinds();
    Factories()[kind] = std::move(factory);
}

QFont DialogFont(const DialogTemplate& tmpl)
{
    // The classic dialog font stands for the desktop's sans serif at the same size.
    static const QString family = [] {
        QStringList families = QFontDatabase::families();
        for (const char* f : {"DejaVu Sans", "Liberation Sans", "Noto Sans"})
            if (families.contains(QString::fromLatin1(f)))
                return QString::fromLatin1(f);
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }();
    QFont f(family);
    f.setPointSizeF(tmpl.fontSize > 0 ? tmpl.fontSize : 8);
    return f;
}

}  // namespace platform::gui

platform::DialogBaseUnits platform::BaseUnitsFor(int pointSize)
{
    DialogTemplate t;
    t.fontSize = pointSize;
    QFontMetrics fm(gui::DialogFont(t));
    // Average width over the alphabet, rounded, as the dialog manager measures it.
    int w = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {(w / 26 + 1) / 2, fm.height()};
}

namespace platform::gui {

QRect DialogUnitsToPixels(const DialogTemplate& tmpl, int x, int y, int cx, int cy)
{
    DialogBaseUnits u = BaseUnitsFor(tmpl.fontSize);
    auto mx = [&](int v) { return (v * u.cxChar + 2) / 4; };
    auto my = [&](int v) { return (v * u.cyChar + 4) / 8; };
    return QRect(mx(x), my(y), mx(cx), my(cy));
}

HWND BuildDialogWindow(CDialog* dialog, const DialogTemplate& tmpl, QWidget* parentWidget)
{
    RegisterBuiltInKinds();
    bool child = (tmpl.style & WS_CHILD) != 0 && parentWidget;
    HWND self = CreateRecord(nullptr, child ? HandleOf(parentWidget) : nullptr, 0, tmpl.style, child ? "page" : "dialog");
    self->exStyle = tmpl.exStyle;
    QWidget* w;
    if (child) {
        w = new QWidget(parentWidget);
    } else {
        auto* d = new DialogWidget(self);
        Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (tmpl.style & WS_SYSMENU)
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (tmpl.style & WS_MINIMIZEBOX)
            flags |= Qt::WindowMinimizeButtonHint;
        if ((tmpl.style & DS_SYSMODAL) || (tmpl.exStyle & WS_EX_TOPMOST))
            flags |= Qt::WindowStaysOnTopHint;
        d->setWindowFlags(flags);
        d->setModal(false);
        w = d;
    }
    w->setObjectName(QStringLiteral("dialog%1").arg(tmpl.id));
    w->setWindowTitle(QString::fromStdString(tmpl.caption));
    w->setAccessibleName(QString::fromStdString(tmpl.caption));
    w->setFont(DialogFont(tmpl));
    QRect size = DialogUnitsToPixels(tmpl, 0, 0, tmpl.cx, tmpl.cy);
    if (child)
        w->resize(size.size());
    else
        w->setFixedSize(size.size());
    dialog->m_hWnd = self;
    self->pWnd = dialog;
    SetRecordWidget(self, w);
    // Every control starts with the dialog's font, as the dialog manager hands it out.
    CFont* dialogFont = CFont::FromHandle(new HFONT__{DialogFont(tmpl)});
    self->font = dialogFont;

    QWidget* previousTab = nullptr;
    QWidget* lastLabel = nullptr;
    int staticIndex = 0;
    for (const DialogItemTemplate& item : tmpl.items) {
        HWND c = CreateRecord(nullptr, self, item.id, item.style, item.kind);
        c->exStyle = item.exStyle;
        auto it = Factories().find(item.kind);
        QWidget* cw = nullptr;
        if (it != Factories().end())
            cw = it->second(item, w, c);
        if (!cw) {
            // A kind nobody provides: an empty placeholder keeps the layout.
            cw = new QWidget(w);
        }
        SetRecordWidget(c, cw);
        c->font = dialogFont;
        cw->setObjectName(item.id >= 0 ? QString::number(item.id) : QStringLiteral("static%1").arg(staticIndex++));
        // A button names itself; a static text names the one control after it (a
        // hidden one names a control that shows no label), and that name follows it.
        if (item.kind == "button" || item.kind == "static")
            cw->setAccessibleName(StripMnemonic(QString::fromStdString(item.text)));
        if (item.kind == "static") {
            lastLabel = cw;
        } else if (item.kind != "icon" && lastLabel) {
            cw->setAccessibleName(lastLabel->accessibleName());
            lastLabel->setProperty(kLabelFor, cw->objectName());
            lastLabel = nullptr;
        }
        cw->setGeometry(DialogUnitsToPixels(tmpl, item.x, item.y, item.cx, item.cy));
        if (item.kind == "icon")
            cw->resize(32, 32);
        cw->setEnabled(!(item.style & WS_DISABLED));
        // A static text takes the focus only when it asks to (a link does).
        if ((item.kind != "static" && item.kind != "icon") || (item.kind == "static" && (item.style & WS_TABSTOP))) {
            if (item.style & WS_TABSTOP) {
                cw->setFocusPolicy(Qt::StrongFocus);
                if (previousTab)
                    QWidget::setTabOrder(previousTab, cw);
                previousTab = cw;
            } else if (cw->focusPolicy() != Qt::NoFocus) {
                cw->setFocusPolicy(Qt::ClickFocus);
            }
        }
        cw->setVisible(item.style & WS_VISIBLE);
    }
    return self;
}

}  // namespace platform::gui

using namespace platform::gui;

// ---- data exchange ----

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    if (rControl.m_hWnd)
        return;
    CWnd* item = pDX->m_pDlgWnd->GetDlgItem(nIDC);
    if (item)
        rControl.SubclassWindow(item->m_hWnd);
}

void DDX_Check(CDataExchange* pDX, int nIDC, int& value)
{
    if (pDX->m_bSaveAndValidate)
        value = static_cast<int>(pDX->m_pDlgWnd->IsDlgButtonChecked(nIDC));
    else
        pDX->m_pDlgWnd->CheckDlgButton(nIDC, value == 1 ? BST_CHECKED : BST_UNCHECKED);
}

void DDX_Text(CDataExchange* pDX, int nIDC, std::string& value)
{
    if (pDX->m_bSaveAndValidate)
        pDX->m_pDlgWnd->GetDlgItemText(nIDC, value);
    else
        pDX->m_pDlgWnd->SetDlgItemText(nIDC, value);
}

// ---- CDialog ----

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, OnOK)
    ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog()
{
    if (m_hWnd)
        DestroyWindow();
}

INT_PTR CDialog::DoModal()
{
    const platform::DialogTemplate* t = platform::FindDialogTemplate(static_cast<int>(m_nIDTemplate));
    if (!t)
        return -1;
    BuildDialogWindow(this, *t, nullptr);
    QWidget* w = GetWidget();
    // The topmost prompt also keeps the rest of the program waiting.
    w->setWindowModality((t->style & DS_SYSMODAL) ? Qt::ApplicationModal : Qt::NonModal);
    m_nModalResult = -1;
    m_bInModal = true;
    QEventLoop loop;
    QObject::connect(w, &QObject::destroyed, &loop, &QEventLoop::quit);
    w->setProperty("wendlowModalLoop", QVariant::fromValue<void*>(&loop));
    if (SendMessage(WM_INITDIALOG) && m_nModalResult == -1) {
        // Focus to the first control in tab order.
        for (QWidget* c = w->nextInFocusChain(); c && c != w; c = c->nextInFocusChain())
            if (c->focusPolicy() & Qt::TabFocus && c->isEnabled() && c->isVisibleTo(w)) {
                c->setFocus(Qt::TabFocusReason);
                break;
            }
    }
    if (m_nModalResult == -1 && m_hWnd) {
        CenterWindow();
        w->show();
        CenterWindow();
        platform::gui::BringToFront(w);
        loop.exec();
    }
    m_bInModal = false;
    if (m_hWnd)
        DestroyWindow();
    return m_nModalResult;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd)
{
    m_nIDTemplate = nIDTemplate;
    m_pParentWnd = pParentWnd;
    const platform::DialogTemplate* t = platform::FindDialogTemplate(static_cast<int>(nIDTemplate));
    if (!t)
        return FALSE;
    BuildDialogWindow(this, *t, nullptr);
    SendMessage(WM_INITDIALOG);
    if (m_hWnd && (t->style & WS_VISIBLE)) {
        QWidget* w = GetWidget();
        w->show();
        if (t->style & DS_CENTER)
            CenterWindow();
        platform::gui::BringToFront(w);
    }
    return m_hWnd != nullptr;
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_CLOSE:
        // The close box is Cancel.
        SendMessage(WM_COMMAND, IDCANCEL, 0);
        return 0;
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

void CDialog::EndDialog(int nResult)
{
    m_nModalResult = nResult;
    QWidget* w = GetWidget();
    if (!w)
        return;
    w->hide();
    if (auto* loop = static_cast<QEventLoop*>(w->property("wendlowModalLoop").value<void*>()))
        loop->quit();
}

// ---- controls ----

HICON CStatic::SetIcon(HICON hIcon)
{
    if (auto* l = qobject_cast<QLabel*>(GetWidget()))
        l->setPixmap(IconOf(hIcon).pixmap(32, 32));
    return nullptr;
}

int CButton::GetCheck() const
{
    auto* b = qobject_cast<QAbstractButton*>(GetWidget());
    return b && b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void CButton::SetCheck(int nCheck)
{
    if (auto* b = qobject_cast<QAbstractButton*>(GetWidget()))
        b->setChecked(nCheck == BST_CHECKED);
}

void CEdit::SetSel(int nStart, int nEnd, BOOL)
{
    QWidget* w = GetWidget();
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        int len = static_cast<int>(e->text().size());
        if (nStart < 0) {
            e->deselect();
            return;
        }
        if (nEnd < 0 || nEnd > len)
            nEnd = len;
        e->setSelection(nStart, nEnd - nStart);
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
        QTextCursor c = p->textCursor();
        int len = static_cast<int>(p->toPlainText().size());
        if (nEnd < 0 || nEnd > len)
            nEnd = len;
        c.setPosition(std::min(nStart, len));
        c.setPosition(nEnd, QTextCursor::KeepAnchor);
        p->setTextCursor(c);
    }
}

void CEdit::GetSel(int& nStart, int& nEnd) const
{
    nStart = nEnd = 0;
    QWidget* w = GetWidget();
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        if (e->hasSelectedText()) {
            nStart = e->selectionStart();
            nEnd = e->selectionEnd();
        } else {
            nStart = nEnd = e->cursorPosition();
        }
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
        nStart = p->textCursor().selectionStart();
        nEnd = p->textCursor().selectionEnd();
    }
}

void CEdit::ReplaceSel(const std::string& text)
{
    QWidget* w = GetWidget();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->insert(QString::fromStdString(text));
    else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        p->insertPlainText(QString::fromStdString(text));
}

BOOL CEdit::SetCueBanner(const std::string& text)
{
    auto* e = qobject_cast<QLineEdit*>(GetWidget());
    if (e)
        e->setPlaceholderText(QString::fromStdString(text));
    return e != nullptr;
}

// ---- frames ----

const CRect CFrameWnd::rectDefault(0, 0, 400, 300);

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
END_MESSAGE_MAP()

CFrameWnd::CFrameWnd() = default;
CFrameWnd::~CFrameWnd()
{
    if (m_hWnd) {
        HWND h = m_hWnd;
        h->pWnd = nullptr;
        m_hWnd = nullptr;
        DestroyRecord(h);
    }
}

BOOL CFrameWnd::Create(const char*, const char* lpszWindowName, DWORD dwStyle, const CRect& rect, CWnd* pParentWnd,
                       const char*, DWORD dwExStyle, void*)
{
    auto* w = new QWidget(nullptr, Qt::Window);
    w->setObjectName(QStringLiteral("frame"));
    w->setWindowTitle(QString::fromUtf8(lpszWindowName ? lpszWindowName : ""));
    w->setAttribute(Qt::WA_DontShowOnScreen);
    HWND h = CreateRecord(w, pParentWnd ? pParentWnd->m_hWnd : nullptr, 0, dwStyle & ~WS_VISIBLE, "frame");
    h->exStyle = dwExStyle;
    h->pWnd = this;
    m_hWnd = h;
    CREATESTRUCT cs;
    cs.x = rect.left;
    cs.y = rect.top;
    cs.cx = rect.Width();
    cs.cy = rect.Height();
    cs.style = dwStyle;
    cs.lpszName = lpszWindowName;
    if (SendMessage(WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        // Creation refused: the window goes (and a frame with it).
        DestroyWindow();
        return FALSE;
    }
    return TRUE;
}

int CFrameWnd::OnCreate(LPCREATESTRUCT) { return 0; }

BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode)
{
    if (CWnd::OnCmdMsg(nID, nCode))
        return TRUE;
    CWinApp* app = AfxGetApp();
    return app ? app->OnCmdMsg(nID, nCode) : FALSE;
}

LRESULT CFrameWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE) {
        CWinApp* app = AfxGetApp();
        bool main = app && app->m_pMainWnd == this;
        DestroyWindow();
        if (main) {
            app->m_pMainWnd = nullptr;
            QuitMainLoop();
        }
        return 0;
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}

void CFrameWnd::PostNcDestroy() { delete this; }
