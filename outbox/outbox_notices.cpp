#include "outbox/outbox_notices.h"

namespace {
std::string Messages(std::size_t n) { return std::to_string(n) + (n == 1 ? " message" : " messages"); }
}  // namespace

std::string WaitingText(std::size_t nWaiting) { return Messages(nWaiting) + " waiting to be sent"; }

std::string SentText(int nSent) { return "Sent " + Messages(static_cast<std::size_t>(nSent)) + " from the Outbox"; }

std::string OneLine(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            if (!out.empty() && out.back() != ' ')
                out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::string FailedText(const std::string& subject, const std::string& address, const std::string& reason)
{
    return "Could not send '" + subject + "' to " + address + ": " + OneLine(reason);
}

std::string TooltipText(std::size_t nWaiting, bool bPaused)
{
    std::string tip = "Wendlow";
    if (bPaused)
        tip += ": Outbox paused, " + WaitingText(nWaiting);
    else if (nWaiting > 0)
        tip += ": " + WaitingText(nWaiting);
    return tip.substr(0, 63);
}

std::string ShortTime(std::time_t t, std::time_t now)
{
    if (t == 0)
        return {};
    std::tm when{}, today{};
    localtime_r(&t, &when);
    localtime_r(&now, &today);
    bool sameDay = when.tm_year == today.tm_year && when.tm_yday == today.tm_yday;
    char text[32];
    std::strftime(text, sizeof text, sameDay ? "%H:%M" : "%e %b %H:%M", &when);
    std::string s = text;
    return s.substr(s.find_first_not_of(' '));
}
