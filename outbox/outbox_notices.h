// The words the desktop shows for the Outbox: its notifications, the tray icon's
// tooltip, and the times in the Outbox window.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>

// "1 message waiting to be sent", "3 messages waiting to be sent".
std::string WaitingText(std::size_t nWaiting);
// "Sent 3 messages from the Outbox".
std::string SentText(int nSent);
// "Could not send 'SUBJECT' to ADDRESS: REASON", the reason on one line.
std::string FailedText(const std::string& subject, const std::string& address, const std::string& reason);
// "Wendlow", or "Wendlow: " and the waiting count, or the pause; cut to what a
// tooltip record holds.
std::string TooltipText(std::size_t nWaiting, bool bPaused);
// A reason as one line: its line ends become blanks.
std::string OneLine(const std::string& text);
// "04:12" on the day of now, "2 Jan 04:12" before or after; "" for 0.
std::string ShortTime(std::time_t t, std::time_t now);
