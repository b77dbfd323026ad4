#include "mail/mailto.h"

#include <cstring>

#include "mail/address_list.h"
#include "mail/ascii.h"
#include "mail/percent.h"
#include "mail/submission.h"

namespace {

bool StartsWithNoCase(const std::string& s, const char* prefix)
{
    std::size_t n = std::strlen(prefix);
    return s.size() >= n && AsciiLower(s.substr(0, n)) == prefix;
}

// A header's value stays on one line: CR, LF, NUL and other controls become blanks.
std::string OneLine(const std::string& s)
{
    std::string out;
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        bool control = u < 0x20 || u == 0x7f;
        if (control && !out.empty() && out.back() == ' ')
            continue;
        out += control ? ' ' : c;
    }
    return out;
}

// The body's lines end in "\n" whatever the link used; NUL goes.
std::string BodyLines(const std::string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n')
                ++i;
        } else if (s[i] != '\0') {
            out += s[i];
        }
    }
    return out;
}

void AddAddresses(std::vector<std::string>& into, const std::string& decoded)
{
    for (std::string& a : SplitAddressField(OneLine(decoded)))
        into.push_back(std::move(a));
}

std::string Unquoted(const std::string& s)
{
    if (s.size() >= 2 && (s.front() == '\'' || s.front() == '"') && s.back() == s.front())
        return s.substr(1, s.size() - 2);
    return s;
}

// attach= and attachment= hold one file, or a comma list of file: URIs (the form
// some helpers build for a whole selection). A plain path may hold a comma itself,
// so only a value whose every member is a URI or an absolute path is split.
void AddAttachments(MailtoRequest& out, const std::string& decoded)
{
    std::string value = Unquoted(decoded);
    if (value.empty())
        return;
    std::vector<std::string> members;
    if (StartsWithNoCase(value, "file:")) {
        std::size_t from = 0;
        for (;;) {
            std::size_t comma = value.find(',', from);
            members.push_back(value.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
            if (comma == std::string::npos)
                break;
            from = comma + 1;
        }
        for (const std::string& m : members)
            if (!StartsWithNoCase(m, "file:") && (m.empty() || m[0] != '/')) {
                members = {value};
                break;
            }
    } else {
        members.push_back(value);
    }
    for (const std::string& m : members) {
        std::string path = LocalPathOf(m);
        if (path.empty())
            out.problems.push_back("Not attached: the link names a file that is not on this computer (" + OneLine(m) + ").");
        else
            out.attachments.push_back(path);
    }
}

}  // namespace

bool LooksLikeMailto(const std::string& text) { return StartsWithNoCase(text, "mailto:") || (!text.empty() && text[0] == '?'); }

std::string LocalPathOf(const std::string& reference)
{
    if (!reference.empty() && reference[0] == '/')
        return reference;
    if (!StartsWithNoCase(reference, "file:"))
        return {};
    std::string rest = reference.substr(5);
    if (rest.rfind("//", 0) == 0) {
        std::size_t slash = rest.find('/', 2);
        std::string host = AsciiLower(rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2));
        if (slash == std::string::npos || (!host.empty() && host != "localhost"))
            return {};
        rest = rest.substr(slash);
    }
    if (rest.empty() || rest[0] != '/')
        return {};
    std::string path = PercentDecode(rest);
    // A NUL would cut the path short in the system's calls.
    if (path.find('\0') != std::string::npos)
        return {};
    return path;
}

std::vector<std::string> SplitAddressField(const std::string& text)
{
    std::vector<std::string> out;
    std::string member;
    bool quoted = false;
    int angle = 0, comment = 0;
    auto flush = [&] {
        std::size_t b = member.find_first_not_of(" \t");
        if (b != std::string::npos)
            out.push_back(member.substr(b, member.find_last_not_of(" \t") - b + 1));
        member.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            if (c == '\\' && i + 1 < text.size()) {
                member += c;
                c = text[++i];
            } else if (c == '"') {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == '(') {
            ++comment;
        } else if (c == ')' && comment > 0) {
            --comment;
        } else if (c == '<' && comment == 0) {
            ++angle;
        } else if (c == '>' && angle > 0) {
            --angle;
        } else if ((c == ',' || c == ';') && angle == 0 && comment == 0) {
            flush();
            continue;
        }
        member += c;
    }
    flush();
    return out;
}

bool ParseMailto(const std::string& uri, MailtoRequest& out, std::string& error)
{
    out = MailtoRequest{};
    if (uri.size() > MAILTO_MAX_LENGTH) {
        error = "The mailto link is " + std::to_string(uri.size()) + " bytes long; Wendlow takes links of at most " +
                std::to_string(MAILTO_MAX_LENGTH) + " bytes.";
        return false;
    }
    std::string rest;
    if (StartsWithNoCase(uri, "mailto:")) {
        rest = uri.substr(7);
    } else if (!uri.empty() && uri[0] == '?') {
        rest = uri;  // a file manager's helper form: the query alone
    } else {
        error = "This is not a mailto link: " + OneLine(uri.substr(0, 80));
        return false;
    }
    // A fragment is no part of the message.
    if (std::size_t hash = rest.find('#'); hash != std::string::npos)
        rest.erase(hash);
    std::size_t q = rest.find('?');
    AddAddresses(out.to, PercentDecode(rest.substr(0, q)));
    if (q == std::string::npos)
        return true;
    std::string query = rest.substr(q + 1);
    std::size_t from = 0;
    while (from <= query.size()) {
        std::size_t amp = query.find('&', from);
        std::string item = query.substr(from, amp == std::string::npos ? std::string::npos : amp - from);
        from = amp == std::string::npos ? query.size() + 1 : amp + 1;
        if (item.empty())
            continue;
        std::size_t eq = item.find('=');
        std::string name = PercentDecode(item.substr(0, eq));
        std::string value = eq == std::string::npos ? "" : PercentDecode(item.substr(eq + 1));
        std::string key = AsciiLower(name);
        if (key == "to") {
            AddAddresses(out.to, value);
        } else if (key == "cc") {
            AddAddresses(out.cc, value);
        } else if (key == "bcc") {
            AddAddresses(out.bcc, value);
        } else if (key == "subject") {
            // A repeated subject: the first counts, as for any single field.
            if (out.subject.empty())
                out.subject = OneLine(value);
        } else if (key == "body") {
            out.body += (out.body.empty() ? "" : "\n") + BodyLines(value);
        } else if (key == "attach" || key == "attachment") {
            AddAttachments(out, value);
        } else {
            // From, Reply-To, Date, routing and trace fields, In-Reply-To, MIME and
            // Content-* fields and whatever else: unsafe or meaningless from a link.
            out.ignored.push_back(OneLine(name));
        }
    }
    return true;
}

bool AddRecipientsFromField(Submission& submission, RecipientKind kind, const std::string& field, std::string& error)
{
    for (const std::string& member : SplitAddressField(field)) {
        // A bare address is taken as typed, whatever it holds: the envelope's check
        // judges it, as it judges the single address.
        if (member.find('<') == std::string::npos) {
            submission.AddRecipient(kind, member);
            continue;
        }
        std::vector<CMailbox> boxes = ParseMailboxes(member);
        if (boxes.size() != 1 || boxes[0].bNotAnAddress || boxes[0].strAddress.empty()) {
            error = "\"" + member + "\" is not an address.";
            return false;
        }
        submission.AddRecipient(kind, boxes[0].strAddress, boxes[0].strName);
    }
    return true;
}
