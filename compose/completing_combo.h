// A drop-down combo box that completes what the user types with the first list entry
// that begins with it, and selects the completed remainder, so that typing on
// replaces it. Deleting (Backspace, Delete) never completes.
#pragma once

#include "platform/combobox.h"

class CCompletingCombo : public CComboBox {
public:
    CCompletingCombo();
    ~CCompletingCombo() override;

    BOOL PreTranslateMessage(MSG* pMsg) override;
    // The field changed and is about to be shown.
    void CompleteFromList();

    // Whether the next change of the field is completed.
    BOOL m_bCompleteOnEdit;

protected:
    DECLARE_MESSAGE_MAP()
};
