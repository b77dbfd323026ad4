/*
 * Moves a combo box's list between memory and a profile section. SaveHistory writes the entries
 * and, while a CHistorySave exists, leaves the count in g_pending; the destructor of the outermost
 * CHistorySave writes the counts. LoadHistory reads no further than the entries present. The
 * pending state is a plain global without a lock, so saves belong on one thread.
 */
#include "compose/history.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/profile.h"
#include "platform/winapp.h"

namespace {

struct PendingCounts {
    platform::profile::Batch batch;
    std::vector<std::pair<std::string, int>> counts;
};
std::unique_ptr<PendingCounts> g_pending;
int g_saveDepth = 0;

// One past the highest entry index the section holds: the "Max" of a hand-edited
// profile may be far larger than what is there.
int StoredEntries(const char* pszSection)
{
    int nEnd = 0;
    for (const std::string& name : platform::profile::Values(pszSection)) {
        // Only the names SaveHistory writes: decimal, no sign, no leading zero.
        if (name.empty() || name.size() > 9 || (name[0] == '0' && name.size() > 1) ||
            name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // Nine digits at most keep this within int: 999999999 + 1 still fits. Names "0", "1" and
        // "7" give 8, the gap included.
        nEnd = std::max(nEnd, std::stoi(name) + 1);
    }
    return nEnd;
}

}  // namespace

void LoadHistory(const char* pszSection, CComboBox& combo)
{
    CWinApp* pApp = AfxGetApp();
    // One snapshot of the profile for the whole list.
    platform::profile::Batch batch;
    // With "Max" at 1000000 and entries "0" to "2" stored, three are read. A smaller "Max" wins as
    // well, which hides entries left from a longer list, since SaveHistory erases nothing.
    int nCount = std::min(pApp->GetProfileInt(pszSection, "Max", 0), StoredEntries(pszSection));
    for (int i = 0; i < nCount; ++i)
        combo.AddString(pApp->GetProfileString(pszSection, std::to_string(i).c_str(), ""));
}

void RememberEntry(CComboBox& combo)
{
    std::string strText;
    combo.GetWindowText(strText);
    if (strText.empty())
        return;
    if (combo.FindStringExact(-1, strText) != CB_ERR)
        return;
    combo.AddString(strText);
}

void SaveHistory(const char* pszSection, CComboBox& combo)
{
    CWinApp* pApp = AfxGetApp();
    platform::profile::Batch batch;
    int nCount = combo.GetCount();
    std::string strEntry;
    for (int i = 0; i < nCount; ++i) {
        combo.GetLBText(i, strEntry);
        pApp->WriteProfileString(pszSection, std::to_string(i).c_str(), strEntry.c_str());
    }
    if (g_pending)
        g_pending->counts.emplace_back(pszSection, nCount);
    else
        pApp->WriteProfileInt(pszSection, "Max", nCount);
}

CHistorySave::CHistorySave()
{
    if (g_saveDepth++ == 0)
        g_pending = std::make_unique<PendingCounts>();
}

CHistorySave::~CHistorySave()
{
    if (--g_saveDepth > 0)
        return;
    CWinApp* pApp = AfxGetApp();
    for (const auto& [section, count] : g_pending->counts)
        pApp->WriteProfileInt(section.c_str(), "Max", count);
    // Ends the batch, so it has to come after the counts, which then go out together with the
    // entries.
    g_pending.reset();
}
