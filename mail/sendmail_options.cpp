/*
 * Turns the argument list into a SendmailOptions in one pass from left to right, walking the
 * letters inside each option argument. A letter that takes a value uses up the rest of its
 * argument, or else the next argument. Operands are set aside and parsed as address lists after
 * the pass, so they may stand before, between or after the options. The first error ends the parse
 * with its reason, and the options may then be partly filled.
 */
#include "mail/sendmail_options.h"

#include <algorithm>
#include <cstring>

#include "mail/address_list.h"
#include "mail/ascii.h"

namespace {

// Compares the text as given: a repeated "-oem" is listed once, but "-o em" counts as another
// entry.
void NoteIgnored(SendmailOptions& o, const std::string& option)
{
    if (std::find(o.ignored.begin(), o.ignored.end(), option) == o.ignored.end())
        o.ignored.push_back(option);
}

// Options that take a value, given joined ("-fme@x") or as the next argument.
bool TakesValue(char c) { return std::strchr("frFoBNbRV", c) != nullptr; }

// -N: "never", or a comma list of success, failure and delay (RFC 3461 section 4.1).
bool NotifyValue(const std::string& value, std::string& notify)
{
    // The upper-case text is also the result, so it is written even when the value is then
    // refused.
    notify = AsciiUpper(value);
    if (notify == "NEVER")
        return true;
    // The bound is <= so that an empty last word is still checked. "success," has 8 characters:
    // after the comma at 7 the loop goes on at 8, finds an empty word and refuses it. An empty
    // value fails the same way, and so does "never" inside a list.
    for (std::size_t at = 0; at <= notify.size();) {
        std::size_t comma = std::min(notify.find(',', at), notify.size());
        std::string word = notify.substr(at, comma - at);
        if (word != "SUCCESS" && word != "FAILURE" && word != "DELAY")
            return false;
        at = comma + 1;
    }
    return true;
}

// -V: an envelope id of printable ASCII, at most 100 characters (RFC 3461 section 4.4).
bool EnvidValue(const std::string& value)
{
    if (value.empty() || value.size() > 100)
        return false;
    for (unsigned char c : value)
        if (c < 0x20 || c > 0x7e)
            return false;
    return true;
}

}  // namespace

bool ParseSendmailArguments(const std::vector<std::string>& args, SendmailOptions& o, std::string& strError)
{
    // Nothing from an earlier parse may survive in o.
    o = SendmailOptions{};
    // Beside other arguments these are ordinary long options, which are refused below.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "--version")) {
        (args[0] == "--help" ? o.bHelp : o.bVersion) = true;
        return true;
    }
    std::vector<std::string> operands;
    bool bOptions = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" and an empty argument count as operands, as does everything after "--".
        if (!bOptions || a.size() < 2 || a[0] != '-') {
            operands.push_back(a);
            continue;
        }
        if (a == "--") {
            bOptions = false;
            continue;
        }
        if (a[1] == '-') {
            strError = "unknown option " + a;
            return false;
        }
        // Letters may be grouped, as getopt takes them ("-ti", "-tf me@x").
        for (std::size_t k = 1; k < a.size(); ++k) {
            char c = a[k];
            if (!TakesValue(c)) {
                if (c == 't')
                    o.bFromHeaders = true;
                else if (c == 'i')
                    o.bDotEnds = false;
                else if (c == 'v')
                    o.bVerbose = true;
                else if (c == 'q') {
                    // -q once, whatever interval or selection follows ("-q1h", "-qf").
                    o.bRunQueue = true;
                    // Leaves the letter loop, so the rest of the argument is dropped: "-qt" does
                    // not turn on -t.
                    break;
                } else {
                    strError = std::string("unknown option -") + c;
                    return false;
                }
                continue;
            }
            std::string value;
            // In "-tf me@x" the f is the last letter, so the next argument is its value, and ++i
            // keeps that from being read again as an operand. The next argument is taken even when
            // it begins with "-".
            bool bJoined = k + 1 < a.size();
            if (bJoined)
                value = a.substr(k + 1);
            else if (i + 1 < args.size())
                value = args[++i];
            else {
                strError = std::string("option -") + c + " needs a value";
                return false;
            }
            // Rebuilt from this letter alone, without letters grouped before it: "-tN never" is
            // recorded as "-N never".
            std::string given = std::string("-") + c + (bJoined ? "" : " ") + value;
            switch (c) {
            case 'f':
            case 'r': {
                // "<>" is the null sender; "Ann <a@x>" means a@x.
                std::vector<std::string> list = ParseAddressList(value);
                // Set even when no address is found, so that a null sender (bSender with an empty
                // strSender) differs from no -f at all. Of several addresses only the first
                // counts.
                o.bSender = true;
                o.strSender = list.empty() ? std::string() : list[0];
                break;
            }
            case 'F':
                o.strFullName = value;
                break;
            case 'o':
                if (value == "i")
                    o.bDotEnds = false;
                else
                    NoteIgnored(o, given);
                break;
            case 'b':
                // -bm asks for what happens anyway, so it passes without setting anything.
                if (value == "p") {
                    o.bListQueue = true;
                } else if (value != "m") {
                    strError = "only -bm (send one message) and -bp (list the Outbox) are supported, not " + given;
                    return false;
                }
                break;
            case 'N':
                if (!NotifyValue(value, o.dsn.notify)) {
                    strError = "-N takes never, or success, failure and delay separated by commas, not " + value;
                    return false;
                }
                o.dsnGiven.push_back(given);
                break;
            case 'R':
                o.dsn.ret = AsciiUpper(value);
                if (o.dsn.ret != "FULL" && o.dsn.ret != "HDRS") {
                    strError = "-R takes full or hdrs, not " + value;
                    return false;
                }
                o.dsnGiven.push_back(given);
                break;
            case 'V':
                if (!EnvidValue(value)) {
                    strError = "-V takes an envelope id of at most 100 printable ASCII characters";
                    return false;
                }
                o.dsn.envid = value;
                o.dsnGiven.push_back(given);
                break;
            default:  // -B
                NoteIgnored(o, given);
                break;
            }
            // The value has used up the rest of this argument; going on would read its characters
            // as option letters.
            break;
        }
    }
    // One operand may add several recipients or none. Duplicates are not removed here.
    for (const std::string& operand : operands)
        for (std::string& address : ParseAddressList(operand))
            o.recipients.push_back(std::move(address));
    // Counts the addresses found, not the operands, so an operand without an address does not
    // help. With -t the recipients may still come from the header, and -q and -bp need none.
    if (o.recipients.empty() && !o.bFromHeaders && !o.bRunQueue && !o.bListQueue) {
        strError = "no recipients given (name them, or use -t)";
        return false;
    }
    return true;
}
