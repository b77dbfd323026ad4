// The composer's history lists: recipient names, addresses and subjects typed before.
// Each list is a profile section ("History\To", "History\Add", "History\Sub") holding
// "Max", the number of entries, and the entries as "0", "1", ... in list order.
#pragma once

#include "platform/combobox.h"
#include "res/settings.h"

using settings::HISTORY_ADDRESS;
using settings::HISTORY_SUBJECT;
using settings::HISTORY_TO;

// Appends the section's entries to the combo box's list, in index order.
void LoadHistory(const char* pszSection, CComboBox& combo);
// Appends the combo box's text to its list unless it is empty or listed already
// (case ignored).
void RememberEntry(CComboBox& combo);
// Writes the combo box's whole list into the section: the entries, then "Max".
void SaveHistory(const char* pszSection, CComboBox& combo);

// While one lives, SaveHistory holds back each "Max" until the scope ends, so that a
// send writes every list's entries before any count; the writes reach the profile
// file once, together.
class CHistorySave {
public:
    CHistorySave();
    ~CHistorySave();
    CHistorySave(const CHistorySave&) = delete;
    CHistorySave& operator=(const CHistorySave&) = delete;
};
