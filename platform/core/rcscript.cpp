// Reader for the resource scripts in res/rc: a small subset of the classic resource
// script language (DIALOGEX, MENU, STRINGTABLE, #define), enough for our own files.
// A script's #include of its ids is put in place when the scripts are embedded.
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "platform/cmdtarget.h"
#include "platform/core/rc_lexer.h"
#include "platform/resources.h"
#include "platform/style.h"

namespace platform {
namespace {

using rc::LexError;
using rc::Lexer;
using rc::Token;

// Names a script may use without a #define of its own. Primary looks here only after the script's
// own defines, so a script can give one of these names another value. A style missing from this
// table makes a script that names it fail with "unknown name".
const std::map<std::string, long>& Constants()
{
    static const std::map<std::string, long> k = {
        {"WS_OVERLAPPED", WS_OVERLAPPED}, {"WS_POPUP", static_cast<long>(WS_POPUP)}, {"WS_CHILD", WS_CHILD},
        {"WS_VISIBLE", WS_VISIBLE}, {"WS_DISABLED", WS_DISABLED}, {"WS_CAPTION", WS_CAPTION},
        {"WS_BORDER", WS_BORDER}, {"WS_DLGFRAME", WS_DLGFRAME}, {"WS_VSCROLL", WS_VSCROLL},
        {"WS_HSCROLL", WS_HSCROLL}, {"WS_SYSMENU", WS_SYSMENU}, {"WS_THICKFRAME", WS_THICKFRAME},
        {"WS_GROUP", WS_GROUP}, {"WS_TABSTOP", WS_TABSTOP}, {"WS_MINIMIZEBOX", WS_MINIMIZEBOX},
        {"WS_MAXIMIZEBOX", WS_MAXIMIZEBOX}, {"WS_OVERLAPPEDWINDOW", WS_OVERLAPPEDWINDOW},
        {"WS_EX_TOPMOST", WS_EX_TOPMOST},
        {"DS_SETFONT", DS_SETFONT}, {"DS_MODALFRAME", DS_MODALFRAME}, {"DS_SYSMODAL", DS_SYSMODAL},
        {"DS_3DLOOK", DS_3DLOOK}, {"DS_SETFOREGROUND", DS_SETFOREGROUND}, {"DS_CENTER", DS_CENTER},
        {"DS_CONTROL", DS_CONTROL},
        {"ES_LEFT", ES_LEFT}, {"ES_CENTER", ES_CENTER}, {"ES_RIGHT", ES_RIGHT}, {"ES_MULTILINE", ES_MULTILINE},
        {"ES_PASSWORD", ES_PASSWORD}, {"ES_AUTOVSCROLL", ES_AUTOVSCROLL}, {"ES_AUTOHSCROLL", ES_AUTOHSCROLL},
        {"ES_READONLY", ES_READONLY}, {"ES_WANTRETURN", ES_WANTRETURN},
        {"BS_PUSHBUTTON", BS_PUSHBUTTON}, {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON}, {"BS_CHECKBOX", BS_CHECKBOX},
        {"BS_AUTOCHECKBOX", BS_AUTOCHECKBOX}, {"BS_GROUPBOX", BS_GROUPBOX},
        {"SS_LEFT", SS_LEFT}, {"SS_CENTER", SS_CENTER}, {"SS_RIGHT", SS_RIGHT}, {"SS_ICON", SS_ICON},
        {"SS_NOTIFY", SS_NOTIFY}, {"SS_CENTERIMAGE", SS_CENTERIMAGE},
        {"CBS_SIMPLE", CBS_SIMPLE}, {"CBS_DROPDOWN", CBS_DROPDOWN}, {"CBS_DROPDOWNLIST", CBS_DROPDOWNLIST},
        {"CBS_AUTOHSCROLL", CBS_AUTOHSCROLL}, {"CBS_SORT", CBS_SORT},
        {"ACS_CENTER", ACS_CENTER}, {"ACS_TRANSPARENT", ACS_TRANSPARENT}, {"ACS_AUTOPLAY", ACS_AUTOPLAY},
        {"ACS_TIMER", ACS_TIMER},
        {"LVS_REPORT", LVS_REPORT}, {"LVS_SINGLESEL", LVS_SINGLESEL}, {"LVS_SHOWSELALWAYS", LVS_SHOWSELALWAYS},
        {"IDOK", 1}, {"IDCANCEL", 2}, {"IDC_STATIC", -1},
        {"ID_APP_ABOUT", ID_APP_ABOUT}, {"ID_APP_EXIT", ID_APP_EXIT}, {"AFX_IDS_APP_TITLE", AFX_IDS_APP_TITLE},
    };
    return k;
}

// A recursive descent parser with one word of lookahead. Each reading method starts with m_t on
// its first word and leaves it on the first word after its part; a new method has to do the same,
// or the next one begins at the wrong place. A word that does not fit throws, and Run turns that
// into the error text.
class Parser {
public:
    explicit Parser(const std::string& text) : m_lex(text) {}

    ResourceScript Run()
    {
        // Filled as the statements are read, so after a fault it still holds what was complete
        // before it. A dialog or menu is added only once its END is read, while the strings of a
        // broken table stay up to the bad entry.
        ResourceScript out;
        try {
            // The first word too may fail, so it is read in here.
            Advance();
            while (m_t.kind != Token::End)
                Statement(out);
        } catch (const LexError& e) {
            // LexError derives from std::runtime_error, so it has to be caught before
            // std::exception. It brings its own line because the word that failed never reached
            // m_t, which still holds the word before it.
            out.error = "line " + std::to_string(e.line) + ": " + e.what();
        } catch (const std::exception& e) {
            // Here the lexer was content and the grammar was not, so the line is that of the word
            // the parser stands on.
            out.error = "line " + std::to_string(m_t.line) + ": " + e.what();
        }
        return out;
    }

private:
    void Advance() { m_t = m_lex.Next(); }
    bool IsName(const char* n) const { return m_t.kind == Token::Name && m_t.text == n; }
    bool IsPunct(const char* p) const { return m_t.kind == Token::Punct && m_t.text == p; }
    // Throws before moving on, so m_t.line is still the line of the wrong word when Run reports
    // it.
    void Expect(const char* n)
    {
        if (!IsName(n))
            throw std::runtime_error(std::string("expected ") + n + ", found '" + m_t.text + "'");
        Advance();
    }
    // Commas between required fields may be left out: "10, 20" and "10 20" read alike. Where a
    // comma tells whether an optional field follows, the callers test IsPunct(",") themselves.
    void SkipComma()
    {
        if (IsPunct(","))
            Advance();
    }
    std::string String()
    {
        if (m_t.kind != Token::String)
            throw std::runtime_error("expected a text in quotes, found '" + m_t.text + "'");
        // Copied first, since Advance replaces m_t.
        std::string s = m_t.text;
        Advance();
        return s;
    }

    // Reads one value: a number, a name, a bracketed expression, or NOT before one of these. It
    // does not go on over "|", so callers that allow combined flags use Expr.
    long Primary()
    {
        if (IsName("NOT")) {
            Advance();
            // The plain complement, for places that read a single value. In Expr the leading NOT
            // is taken before Primary is called, so it clears bits there instead.
            return ~Primary();
        }
        if (m_t.kind == Token::Number) {
            long v = m_t.value;
            Advance();
            return v;
        }
        if (m_t.kind == Token::Name) {
            auto d = m_defines.find(m_t.text);
            long v;
            if (d != m_defines.end()) {
                v = d->second;
            } else {
                auto c = Constants().find(m_t.text);
                if (c == Constants().end())
                    throw std::runtime_error("unknown name " + m_t.text);
                v = c->second;
            }
            Advance();
            return v;
        }
        if (IsPunct("(")) {
            Advance();
            // The brackets start from 0 and not from the bits gathered outside, so a NOT inside
            // clears only what the brackets hold: "(3 | NOT 1)" is 2.
            long v = Expr(0);
            if (!IsPunct(")"))
                throw std::runtime_error("expected )");
            Advance();
            return v;
        }
        throw std::runtime_error("expected a number, found '" + m_t.text + "'");
    }

    // a | b | NOT c: a NOT term clears its bits from what came before.
    long Expr(long base)
    {
        bool first = true;
        // Terms are applied from left to right on top of base, which holds a control's default
        // style, or 0. With base 6, "NOT 2 | 1" goes from 6 to 4 to 5. The order counts: from 0,
        // "1 | NOT 1" gives 0, but "NOT 1 | 1" gives 1.
        long v = base;
        for (;;) {
            bool neg = IsName("NOT");
            if (neg)
                Advance();
            long p = Primary();
            if (neg)
                v &= ~p;
            else if (first && base == 0)
                v = p;
            else
                v |= p;
            first = false;
            if (!IsPunct("|"))
                return v;
            Advance();
        }
    }

    // Reads one top-level statement. "#define" and "STRINGTABLE" begin with their own word and the
    // others with an id, so these two are tested first; Primary would take them for unknown names.
    void Statement(ResourceScript& out)
    {
        if (IsName("#define")) {
            Advance();
            std::string name = m_t.text;
            Advance();
            // Worked out at once, so a define can use only names defined above it, and a later
            // define of the same name replaces the value. Only one value is read: combined flags
            // need brackets, as in "#define X (A | B)".
            m_defines[name] = Primary();
            return;
        }
        if (IsName("STRINGTABLE")) {
            Advance();
            Expect("BEGIN");
            // A script that ends before END does not loop here: Primary throws on the End token.
            // The loops over menu items and controls stop in the same way, through Expect and
            // Control.
            while (!IsName("END")) {
                UINT id = static_cast<UINT>(Primary());
                SkipComma();
                out.strings.emplace_back(id, String());
            }
            Advance();
            return;
        }
        long id = Primary();
        if (IsName("MENU") || IsName("MENUEX")) {
            Advance();
            MenuTemplate m;
            m.id = static_cast<int>(id);
            m.items = MenuBody();
            out.menus.push_back(std::move(m));
            return;
        }
        if (IsName("DIALOG") || IsName("DIALOGEX")) {
            Advance();
            out.dialogs.push_back(Dialog(static_cast<int>(id)));
            return;
        }
        throw std::runtime_error("unknown statement '" + m_t.text + "'");
    }

    // Calls itself for a POPUP. The inner call takes the inner END, so the outer loop goes on with
    // the item after the popup. A popup is given no id, and a separator neither text nor id.
    std::vector<MenuItemTemplate> MenuBody()
    {
        std::vector<MenuItemTemplate> items;
        Expect("BEGIN");
        while (!IsName("END")) {
            MenuItemTemplate it;
            if (IsName("POPUP")) {
                Advance();
                it.text = String();
                it.popup = true;
                it.children = MenuBody();
            } else {
                Expect("MENUITEM");
                if (IsName("SEPARATOR")) {
                    Advance();
                    it.separator = true;
                } else {
                    it.text = String();
                    SkipComma();
                    it.id = static_cast<UINT>(Primary());
                }
            }
            items.push_back(std::move(it));
        }
        Advance();
        return items;
    }

    // The lines between the rectangle and BEGIN may come in any order or be missing; if one is
    // repeated, the last one holds. The first other word ends them and must be BEGIN.
    DialogTemplate Dialog(int id)
    {
        DialogTemplate d;
        d.id = id;
        Rect(d);
        for (;;) {
            if (IsName("STYLE")) {
                Advance();
                // Starts from 0: a dialog gets just the styles its script names, unlike a control,
                // whose styles are added to defaults.
                d.style = static_cast<DWORD>(Expr(0));
            } else if (IsName("EXSTYLE")) {
                Advance();
                d.exStyle = static_cast<DWORD>(Expr(0));
            } else if (IsName("CAPTION")) {
                Advance();
                d.caption = String();
            } else if (IsName("FONT")) {
                Advance();
                d.fontSize = static_cast<int>(Primary());
                SkipComma();
                d.fontName = String();
                // weight, italic, charset may follow
                while (IsPunct(",")) {
                    Advance();
                    // Read only to get past it; the value is dropped.
                    Primary();
                }
            } else {
                break;
            }
        }
        Expect("BEGIN");
        while (!IsName("END"))
            d.items.push_back(Control());
        Advance();
        return d;
    }

    // x, y, cx, cy of a dialog or a control.
    template <typename T>
    void Rect(T& c)
    {
        c.x = static_cast<int>(Primary());
        SkipComma();
        c.y = static_cast<int>(Primary());
        SkipComma();
        c.cx = static_cast<int>(Primary());
        SkipComma();
        c.cy = static_cast<int>(Primary());
    }

    // Adds to the style already in c, so the caller must set the control's defaults before this
    // runs. That lets a script take a default away, as with "NOT WS_TABSTOP" on an edit field. The
    // extended style has no defaults, and can be given only after a style.
    void Styles(DialogItemTemplate& c)
    {
        if (IsPunct(",")) {
            Advance();
            c.style = static_cast<DWORD>(Expr(static_cast<long>(c.style)));
        }
        if (IsPunct(",")) {
            Advance();
            c.exStyle = static_cast<DWORD>(Expr(0));
        }
    }

    // id, x, y, cx, cy[, style[, extended style]] of a control.
    void IdRectStyles(DialogItemTemplate& c)
    {
        c.id = static_cast<int>(Primary());
        SkipComma();
        Rect(c);
        Styles(c);
    }

    // Reads one control line. The first word picks the class, the default style and the order of
    // the fields that follow.
    DialogItemTemplate Control()
    {
        DialogItemTemplate c;
        std::string word = m_t.text;
        if (m_t.kind != Token::Name)
            throw std::runtime_error("expected a control, found '" + m_t.text + "'");
        Advance();
        const DWORD child = WS_CHILD | WS_VISIBLE;
        if (word == "LTEXT" || word == "CTEXT" || word == "RTEXT") {
            c.kind = "static";
            c.className = "Static";
            c.style = child | WS_GROUP | (word == "CTEXT" ? SS_CENTER : word == "RTEXT" ? SS_RIGHT : SS_LEFT);
            c.text = String();
            SkipComma();
            IdRectStyles(c);
        } else if (word == "ICON") {
            c.kind = "icon";
            c.className = "Static";
            c.style = child | SS_ICON;
            // An icon is named by a text or a number; a number is kept as its decimal digits, so
            // an id defined as 101 becomes "101".
            c.text = m_t.kind == Token::String ? String() : std::to_string(Primary());
            SkipComma();
            c.id = static_cast<int>(Primary());
            SkipComma();
            c.x = static_cast<int>(Primary());
            SkipComma();
            c.y = static_cast<int>(Primary());
            // The size may be left out, so IdRectStyles does not fit here. The first comma after y
            // always begins the size, so a style can follow only when cx and cy are given.
            if (IsPunct(",")) {
                Advance();
                c.cx = static_cast<int>(Primary());
                SkipComma();
                c.cy = static_cast<int>(Primary());
            }
            Styles(c);
        } else if (word == "EDITTEXT" || word == "COMBOBOX") {
            bool edit = word == "EDITTEXT";
            c.kind = edit ? "edit" : "combobox";
            c.className = edit ? "Edit" : "ComboBox";
            // No combo box kind is put in the defaults, because the script's style is ORed on:
            // CBS_SIMPLE (1) with CBS_DROPDOWN (2) would make 3, which is CBS_DROPDOWNLIST.
            c.style = child | WS_TABSTOP | (edit ? (ES_LEFT | WS_BORDER) : 0);
            IdRectStyles(c);
            // A combo box's kind is the one the script names; simple only when it names none.
            if (!edit && (c.style & 0x3) == 0)
                c.style |= CBS_SIMPLE;
        } else if (word == "LISTBOX") {
            c.kind = "listbox";
            c.className = "ListBox";
            c.style = child | WS_TABSTOP | WS_BORDER;
            IdRectStyles(c);
        } else if (word == "PUSHBUTTON" || word == "DEFPUSHBUTTON" || word == "CHECKBOX" || word == "AUTOCHECKBOX" || word == "GROUPBOX") {
            c.kind = "button";
            c.className = "Button";
            DWORD type = word == "DEFPUSHBUTTON" ? BS_DEFPUSHBUTTON
                         : word == "CHECKBOX"    ? BS_CHECKBOX
                         : word == "AUTOCHECKBOX" ? BS_AUTOCHECKBOX
                         : word == "GROUPBOX"     ? BS_GROUPBOX
                                                  : BS_PUSHBUTTON;
            // A group box is only a frame, so it is no tab stop.
            c.style = child | type | (word == "GROUPBOX" ? 0 : WS_TABSTOP);
            c.text = String();
            SkipComma();
            IdRectStyles(c);
        } else if (word == "CONTROL") {
            // The general form has its own order: text, id, class, style, and only then the
            // rectangle. The style is required here, though it too builds on child and visible.
            c.text = m_t.kind == Token::String ? String() : std::to_string(Primary());
            SkipComma();
            c.id = static_cast<int>(Primary());
            SkipComma();
            c.className = String();
            SkipComma();
            c.style = static_cast<DWORD>(Expr(static_cast<long>(WS_CHILD | WS_VISIBLE)));
            SkipComma();
            Rect(c);
            if (IsPunct(",")) {
                Advance();
                c.exStyle = static_cast<DWORD>(Expr(0));
            }
            // The class name is compared exactly, case included. One not listed here becomes the
            // kind itself, so a script can name other window classes without a change to this
            // code. The mask leaves just the static's type, so SS_ICON with SS_NOTIFY added still
            // counts as an icon.
            const std::string& k = c.className;
            if (k == "Static")
                c.kind = (c.style & SS_TYPEMASK) == SS_ICON ? "icon" : "static";
            else if (k == "Button")
                c.kind = "button";
            else if (k == "Edit")
                c.kind = "edit";
            else if (k == "ComboBox")
                c.kind = "combobox";
            else if (k == "ListBox")
                c.kind = "listbox";
            else
                c.kind = k;
        } else {
            throw std::runtime_error("unknown control " + word);
        }
        return c;
    }

    // Keeps a reference to the script's text, not a copy, so the text must outlive the parser.
    Lexer m_lex;
    // The word being looked at, not yet used up.
    Token m_t;
    // Belongs to one parser, so the defines of one script are not seen in another.
    std::map<std::string, long> m_defines;
};

}  // namespace

// The parser lives only within this call, while text is still there. A fault in the script does
// not throw; it comes back in the result's error.
ResourceScript ParseResourceScript(const std::string& text) { return Parser(text).Run(); }

namespace detail {
// Reads every registered script once; a broken script is a fault of the build, so
// it is reported on stderr at start.
const std::vector<ResourceScript>& Scripts();
}

// Searches the scripts in order, so the first dialog wins if two share an id; null when there is
// none. The pointer leads into the list held by Scripts and is not the caller's to delete.
const DialogTemplate* FindDialogTemplate(int id)
{
    for (const auto& s : detail::Scripts())
        for (const auto& d : s.dialogs)
            if (d.id == id)
                return &d;
    return nullptr;
}

// As for dialogs, but in a list of its own, so a menu and a dialog may share an id. Only whole
// menus are found, not the popups inside them.
const MenuTemplate* FindMenuTemplate(int id)
{
    for (const auto& s : detail::Scripts())
        for (const auto& m : s.menus)
            if (m.id == id)
                return &m;
    return nullptr;
}

}  // namespace platform
