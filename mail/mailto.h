// A mailto: link (RFC 6068) as the composer's fields, with the attachment forms the
// file managers and the desktop portal hand a mail program. Only what a user sees
// in the composer comes from a link: the recipients, the subject, the body and the
// files to attach; every other field a link names is ignored, since a page could
// forge a sender or a message's form with it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A link longer than this is refused: no person types it, and argument vectors
// carry at most a little more.
constexpr std::size_t MAILTO_MAX_LENGTH = 256 * 1024;

struct MailtoRequest {
    // Each as written in the link, one address a member ("a@x" or "Ann <a@x>").
    std::vector<std::string> to, cc, bcc;
    std::string subject;  // on one line: a line break in it became a blank
    std::string body;     // lines ended by "\n"
    // Local files the link asks to attach, as absolute paths. Not checked here: the
    // composer shows each and checks it before anything is sent.
    std::vector<std::string> attachments;
    // A line for each file the link named that cannot be one here (another host, a
    // relative path), for the composer to show.
    std::vector<std::string> problems;
    // The names of the fields that were ignored, as the link spelled them.
    std::vector<std::string> ignored;
};

// TRUE: "mailto:..." or the schemeless "?attach=..." form; FALSE for anything else.
bool LooksLikeMailto(const std::string& text);

// Parses the link; FALSE with the reason in error when it cannot be one (too long,
// another scheme). Percent-escapes are undone once.
bool ParseMailto(const std::string& uri, MailtoRequest& out, std::string& error);

// The path a file: URI or a plain absolute path names, or empty when it names none
// on this host.
std::string LocalPathOf(const std::string& reference);

// Splits an address list typed into one field: commas and semicolons outside
// quotes, brackets and comments separate; blanks around each member go.
std::vector<std::string> SplitAddressField(const std::string& text);

// What opens a composer: a link, --compose's options, files dropped on the icon.
struct ComposeRequest {
    MailtoRequest fields;  // its attachments were named by a link
    // Files the user gave (--attach, a drop): attached as any the user picks.
    std::vector<std::string> files;
    std::string bodyFile;  // --body-file: its text goes into the body
};

struct Submission;
enum class RecipientKind;
// Adds each member of an address field ("a@x, Ann <b@y>; c@z") to the submission
// as a recipient of that kind; FALSE with the reason in error for a member that is
// no address (words without brackets, an empty pair of brackets).
bool AddRecipientsFromField(Submission& submission, RecipientKind kind, const std::string& field, std::string& error);
