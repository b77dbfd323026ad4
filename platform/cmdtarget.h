// Objects that receive messages and commands through a message table.
//
// A class lists what it handles between BEGIN_MESSAGE_MAP and END_MESSAGE_MAP; each
// entry binds a message (or a command id, or a control's notification) to a member
// function. Lookup walks from the most derived class's table to its bases'.
#pragma once

#include "platform/types.h"

class CCmdTarget;

using AFX_PMSG = LRESULT (*)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;            // window message; WM_COMMAND for commands and notifications
    UINT nCode;               // notification code (0 for a menu command or button click)
    UINT nID;                 // first command or control id
    UINT nLastID;             // last id of the range
    const UINT* pnRegistered; // registered message: where its number is kept (nMessage is then 0)
    AFX_PMSG pfn;             // adaptor that calls the handler
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_SETICON = 0x0080;
constexpr UINT WM_NCHITTEST = 0x0084;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_USER = 0x0400;
// Messages a parent sends back to the control they concern (notifications, colour requests).
constexpr UINT WM_REFLECT_BASE = 0xBC00;

constexpr UINT ID_APP_ABOUT = 57664;
constexpr UINT ID_APP_EXIT = 57665;

class CObject {
public:
    virtual ~CObject() = default;
};

class CCmdTarget : public CObject {
public:
    // Looks for a WM_COMMAND entry with this id and notification code; calls it and
    // returns TRUE when one exists.
    virtual BOOL OnCmdMsg(UINT nID, int nCode);

    // Finds the entry for a window message (or reflected message); null when none.
    const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT message) const;
    const AFX_MSGMAP_ENTRY* FindCommandEntry(UINT message, UINT nID, int nCode) const;

    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
};

// A number for the name, the same for every call with that name (from 0xC000 on).
UINT RegisterWindowMessage(const char* name);

namespace afx {
template <class T, void (T::*F)()>
LRESULT CommandThunk(CCmdTarget* p, WPARAM, LPARAM)
{
    (static_cast<T*>(p)->*F)();
    return 0;
}
template <class T, LRESULT (T::*F)(WPARAM, LPARAM)>
LRESULT MessageThunk(CCmdTarget* p, WPARAM w, LPARAM l)
{
    return (static_cast<T*>(p)->*F)(w, l);
}
}  // namespace afx

#define DECLARE_MESSAGE_MAP()                          \
protected:                                             \
    static const AFX_MSGMAP* GetThisMessageMap();      \
    const AFX_MSGMAP* GetMessageMap() const override;  \
                                                       \
private:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                  \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                             \
    {                                                                           \
        using ThisClass [[maybe_unused]] = theClass;  /* for the ON_ entries */ \
        using TheBaseClass = baseClass;                                         \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                     \
    {0, 0, 0, 0, nullptr, nullptr}                                            \
        };                                                                    \
        static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
        return &messageMap;                                                   \
    }

// A menu command (or any WM_COMMAND with notification code 0).
#define ON_COMMAND(id, memberFxn) \
    {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(id), nullptr, &afx::CommandThunk<ThisClass, &ThisClass::memberFxn>},
// Any message: LRESULT memberFxn(WPARAM, LPARAM).
#define ON_MESSAGE(message, memberFxn) \
    {static_cast<UINT>(message), 0, 0, 0, nullptr, &afx::MessageThunk<ThisClass, &ThisClass::memberFxn>},
// A message whose number was registered at run time; nMsgVar is the UINT that holds it.
#define ON_REGISTERED_MESSAGE(nMsgVar, memberFxn) \
    {0, 0, 0, 0, &(nMsgVar), &afx::MessageThunk<ThisClass, &ThisClass::memberFxn>},
