#include "compose/history.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/profile.h"
#include "platform/winapp.h"
#include "res/settings.h"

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
    // One snapshot of the profile for the whole list.
    platform::profile::Batch batch;
    int nCount = std::min(settings::Read(settings::HistoryCount(pszSection)), StoredEntries(pszSection));
    for (int i = 0; i < nCount; ++i)
        combo.AddString(settings::ReadHistoryEntry(pszSection, i));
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
    platform::profile::Batch batch;
    int nCount = combo.GetCount();
    std::string strEntry;
    for (int i = 0; i < nCount; ++i) {
        combo.GetLBText(i, strEntry);
        settings::WriteHistoryEntry(pszSection, i, strEntry);
    }
    if (g_pending)
        g_pending->counts.emplace_back(pszSection, nCount);
    else
        settings::Write(settings::HistoryCount(pszSection), nCount);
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
    for (const auto& [section, count] : g_pending->counts)
        settings::Write(settings::HistoryCount(section.c_str()), count);
    g_pending.reset();
}
