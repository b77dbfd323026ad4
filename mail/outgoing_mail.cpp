/*
 * Stores recipients in the order added, duplicates included, and copies them out by index from 0.
 */
#include "mail/outgoing_mail.h"

BOOL COutgoingMail::AddRecipient(const std::string& strAddress, const std::string& strName)
{
    m_recipients.push_back(CRecipientEntry{strAddress, strName});
    return TRUE;
}

int COutgoingMail::GetRecipientCount() const { return static_cast<int>(m_recipients.size()); }

BOOL COutgoingMail::GetRecipient(std::string& strAddress, std::string& strName, int nIndex) const
{
    // Negative values must be refused here, since the cast below would make -1 a huge index.
    if (nIndex < 0 || nIndex >= GetRecipientCount())
        return FALSE;
    const CRecipientEntry& e = m_recipients[static_cast<std::size_t>(nIndex)];
    strAddress = e.m_strAddress;
    strName = e.m_strName;
    return TRUE;
}
