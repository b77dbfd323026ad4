/*
 * Completes typed text from the list in two steps: PreTranslateMessage sees a key press first and
 * notes in m_bCompleteOnEdit whether it deletes, then the edit-update notification runs
 * CompleteFromList, which obeys that flag.
 */
#include "compose/completing_combo.h"

#include <string>

#include "platform/window_msgmap.h"

BEGIN_MESSAGE_MAP(CCompletingCombo, CComboBox)
    ON_CONTROL_REFLECT(CBN_EDITUPDATE, CompleteFromList)
END_MESSAGE_MAP()

CCompletingCombo::CCompletingCombo() : m_bCompleteOnEdit(TRUE) {}

CCompletingCombo::~CCompletingCombo() = default;

BOOL CCompletingCombo::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN) {
        // Every key switches completion on again, except those that delete.
        m_bCompleteOnEdit = TRUE;
        if (pMsg->wParam == VK_DELETE || pMsg->wParam == VK_BACK)
            m_bCompleteOnEdit = FALSE;
    }
    return CComboBox::PreTranslateMessage(pMsg);
}

void CCompletingCombo::CompleteFromList()
{
    if (!m_bCompleteOnEdit)
        return;
    std::string strText;
    GetWindowText(strText);
    int nLength = GetWindowTextLength();

    DWORD dwSel = GetEditSel();
    BOOL bSelValid = dwSel != static_cast<DWORD>(CB_ERR);
    WORD nStart = LOWORD(dwSel);
    WORD nEnd = HIWORD(dwSel);

    // nLength was taken before this call, which puts the whole text of a found entry in the field.
    // With "Per" typed and "Person 1" listed, nLength stays 3, so "son 1" ends up selected.
    if (SelectString(-1, strText) == CB_ERR) {
        SetWindowText(strText);
        if (bSelValid)
            SetEditSel(nStart, nEnd);
    }
    // Typing in the middle keeps the caret; typing at the end selects the completion.
    if (bSelValid && nEnd < nLength)
        SetEditSel(nStart, nEnd);
    else
        SetEditSel(nLength, -1);
}
