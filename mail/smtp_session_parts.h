// What the files of CSmtpSession share; nothing outside mail/smtp_*.cpp includes it.
#pragma once

#include "mail/smtp_session.h"

namespace smtp_detail {

// The waits of every session made from now on.
extern SmtpTimeouts s_timeouts;

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace smtp_detail
