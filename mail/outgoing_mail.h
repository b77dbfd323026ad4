// One plain-text message and its recipients, from the moment a sender builds it
// until a session has sent it.
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mail/body_encoder.h"
#include "mail/body_scanner.h"
#include "platform/types.h"

class CRecipientEntry {
public:
    std::string m_strAddress;  // goes between "<" and ">" in RCPT and in To:
    std::string m_strName;     // display name before the address in To:; may be empty
};

class COutgoingMail {
public:
    COutgoingMail() = default;
    virtual ~COutgoingMail() = default;

    BOOL AddRecipient(const std::string& strAddress, const std::string& strName);
    int GetRecipientCount() const;
    // FALSE, leaving both outputs untouched, when nIndex is out of range.
    BOOL GetRecipient(std::string& strAddress, std::string& strName, int nIndex) const;

    std::string m_strFrom;     // return address: bare in From:, in brackets in MAIL
    std::string m_strSubject;
    std::string m_strHeader;   // written when the session prepares the message
    std::time_t m_timeDate{};  // the moment the header was composed
    std::string m_strBody;     // any line ends; the session makes them CR LF on the wire
    // What the header says about the body. A sender that streams its body from
    // elsewhere scans it first and sets this; otherwise the session scans m_strBody.
    std::optional<CBodyScanner> m_bodyScan;
    CBodyEncoder::Mode m_bodyMode = CBodyEncoder::PLAIN;  // set with the header
    // A body that comes in pieces instead of m_strBody: each call appends the next
    // piece (any line ends) and returns TRUE, or FALSE once the body is over. A source
    // that sets m_bBodyFailed before returning FALSE ends the send without the end
    // mark, so the server keeps nothing.
    std::function<BOOL(std::string& piece)> m_bodySource;
    BOOL m_bBodyFailed = FALSE;
    // The source's length in bytes when the sender knows it (a file), for the limit
    // a server announces with SIZE; its added dots are not counted.
    unsigned long long m_nBodySourceSize = 0;
    std::vector<CRecipientEntry> m_recipients;  // in the order they were added
};
