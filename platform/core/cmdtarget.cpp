/*
 * Finds the handler for a message or a command by walking message maps from the object's own
 * towards its bases, so the nearest class wins. Each entry list ends at a null pfn, and the walk
 * ends at a map without a base function. Commands are matched by id and code, other messages by
 * number alone.
 */
#include "platform/cmdtarget.h"

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT message) const
{
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e) {
            if (e->pnRegistered) {
                // The number is read through the pointer at each lookup; zero counts as not
                // registered and matches nothing.
                if (*e->pnRegistered != 0 && *e->pnRegistered == message)
                    return e;
            } else if (e->nMessage == message && e->nMessage != WM_COMMAND && e->nMessage != WM_REFLECT_BASE + WM_COMMAND) {
                return e;
            }
        }
    }
    return nullptr;
}

const AFX_MSGMAP_ENTRY* CCmdTarget::FindCommandEntry(UINT message, UINT nID, int nCode) const
{
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e) {
            // The id range is inclusive: an entry from 100 to 105 takes 103 and 105 but not 106.
            if (e->nMessage == message && e->nCode == static_cast<UINT>(nCode) && nID >= e->nID && nID <= e->nLastID)
                return e;
        }
    }
    return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode)
{
    const AFX_MSGMAP_ENTRY* e = FindCommandEntry(WM_COMMAND, nID, nCode);
    if (!e)
        return FALSE;
    // The id travels in the low word and the code in the high word, as in WM_COMMAND.
    e->pfn(this, static_cast<WPARAM>(MAKELONG(static_cast<WORD>(nID), static_cast<WORD>(nCode))), 0);
    return TRUE;
}

#include <map>
#include <string>

// Declared with the window functions; here so that it works during static
// initialisation, before any window exists.
UINT RegisterWindowMessage(const char* name)
{
    static std::map<std::string, UINT>* numbers = new std::map<std::string, UINT>;
    // A known name keeps its number, as emplace changes nothing then. New names count up: 0xC000,
    // then 0xC001.
    auto [it, added] = numbers->emplace(name ? name : "", 0xC000u + static_cast<UINT>(numbers->size()));
    return it->second;
}
