/*
 * Finds the access token a mail login needs and keeps the grant behind it. FindAccessToken asks
 * the desktop's accounts, then the profile's token command, then Wendlow's own grant; for that
 * last source it uses a token held in memory or has Refresh exchange the keyring's refresh token
 * through RequestTokens. KeepGrant fills keyring and memory after a sign-in, and SignOut empties
 * both. All of them must reach the same entry, so the key is built from the provider name that
 * ProfileOAuthProvider returns, not from the raw setting. Replies pass a small JSON reader and
 * character checks before a token is kept.
 */
#include "mail/oauth_grant.h"

#include <chrono>
#include <map>

#include "platform/host.h"
#include "platform/http.h"
#include "platform/keyring.h"
#include "platform/online_accounts.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "res/settings.h"

#ifndef WENDLOW_OAUTH_CLIENT_ID_MICROSOFT
// The build may define this and the two below; a Client ID or Client Secret in the profile takes
// their place in ProfileOAuthProvider.
#define WENDLOW_OAUTH_CLIENT_ID_MICROSOFT ""
#endif
#ifndef WENDLOW_OAUTH_CLIENT_ID_GOOGLE
#define WENDLOW_OAUTH_CLIENT_ID_GOOGLE ""
#endif
#ifndef WENDLOW_OAUTH_CLIENT_SECRET_GOOGLE
#define WENDLOW_OAUTH_CLIENT_SECRET_GOOGLE ""
#endif

namespace {

// A token command may ask for a passphrase, as a password command may.
constexpr int TOKEN_COMMAND_TIMEOUT_MS = 2 * 60 * 1000;
constexpr int TOKEN_REQUEST_TIMEOUT_MS = 30 * 1000;
// A token expiring this soon is refreshed before it is used.
constexpr long EXPIRY_MARGIN_S = 60;

using Clock = std::chrono::steady_clock;

struct Held {
    std::string token;
    // Measured on the steady clock, so setting the system's time forward or back neither ends a
    // token early nor stretches its life.
    Clock::time_point expires;
};

// Access tokens of Wendlow's own grants, by keyring account, for this run only.
std::map<std::string, Held>& HeldTokens()
{
    // Built at the first call, so no other static object can meet it before it exists.
    static std::map<std::string, Held> held;
    return held;
}

// Wipes the token's text before the entry is erased, since erasing alone would free the memory
// with the token still in it. An account without an entry is left as it is.
void Forget(const std::string& account)
{
    auto it = HeldTokens().find(account);
    if (it == HeldTokens().end())
        return;
    platform::WipeSecret(it->second.token);
    HeldTokens().erase(it);
}

// Replaces whatever is held for the account. Forget runs first so that the old token is wiped
// rather than just overwritten. Because it erases the entry, an iterator taken before this call
// must be looked up again.
void Hold(const std::string& account, const TokenReply& reply)
{
    Forget(account);
    // A lifetime that is not positive counts as an hour, the same default TokenReply starts with.
    long life = reply.expiresIn > 0 ? reply.expiresIn : 3600;
    HeldTokens()[account] = Held{reply.accessToken, Clock::now() + std::chrono::seconds(life)};
}

// Appends one to three bytes for a value of up to 16 bits, which is as much as Hex4 can deliver.
// 0xE9 takes the middle branch: 0xC0 | 3 and 0x80 | 0x29 give the bytes C3 A9. 0x20AC takes the
// last one and gives E2 82 AC.
void AppendUtf8(std::string& out, unsigned cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A recursive-descent reader that moves one index, m_i, through the text. Its methods return false
// at the first thing they cannot read and do not move the index back, so after a failure the whole
// parse is over. It keeps a reference to the text, which must outlive the reader.
class JsonReader {
public:
    explicit JsonReader(const std::string& text) : m_s(text) {}

    // Reads from the opening brace through the matching closing one. With fields null the members
    // are still checked but dropped, which is how nested objects are skipped. Members are appended
    // in the order of the text, duplicates included. The outermost object has depth 0, and one at
    // depth 17 is refused.
    bool Object(std::vector<std::pair<std::string, std::string>>* fields, int depth)
    {
        Blank();
        if (depth > 16 || !Take('{'))
            return false;
        Blank();
        if (Take('}'))
            return true;
        for (;;) {
            std::string key, value;
            Blank();
            if (!String(key))
                return false;
            Blank();
            if (!Take(':'))
                return false;
            Blank();
            if (!Value(value, depth))
                return false;
            // A nested object or array leaves value empty, so its name is still listed, with ""
            // beside it.
            if (fields)
                fields->emplace_back(key, value);
            Blank();
            if (Take('}'))
                return true;
            // After a comma the loop demands another quoted name, so {"a":1,} is refused.
            if (!Take(','))
                return false;
        }
    }

    // Lets ReadJsonObject refuse text that goes on after the closing brace; blanks there are
    // accepted.
    bool AtEnd()
    {
        Blank();
        return m_i == m_s.size();
    }

private:
    // Moves on only when the character matches, so a caller can try one character and then another
    // at the same place.
    bool Take(char c)
    {
        if (m_i < m_s.size() && m_s[m_i] == c) {
            ++m_i;
            return true;
        }
        return false;
    }

    void Blank()
    {
        while (m_i < m_s.size() && (m_s[m_i] == ' ' || m_s[m_i] == '\t' || m_s[m_i] == '\r' || m_s[m_i] == '\n'))
            ++m_i;
    }

    bool Hex4(unsigned& v)
    {
        if (m_i + 4 > m_s.size())
            return false;
        v = 0;
        for (int k = 0; k < 4; ++k) {
            char c = m_s[m_i++];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= c - '0';
            else if (c >= 'a' && c <= 'f')
                v |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                v |= c - 'A' + 10;
            else
                return false;
        }
        return true;
    }

    // Appends to out without clearing it, so callers hand in an empty string. Text that ends
    // before the closing quote is a failure, though out then holds what was read so far.
    bool String(std::string& out)
    {
        if (!Take('"'))
            return false;
        while (m_i < m_s.size()) {
            char c = m_s[m_i++];
            if (c == '"')
                return true;
            // The cast matters where char is signed: without it the bytes of UTF-8 text, 0x80 and
            // up, would be negative and be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_i >= m_s.size())
                return false;
            char e = m_s[m_i++];
            switch (e) {
            case '"': case '\\': case '/': out += e; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned v = 0;
                if (!Hex4(v))
                    return false;
                AppendUtf8(out, v);
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }

    // Expects the caller to have skipped blanks. Strings come back decoded, numbers and the words
    // true, false and null as written, and objects and arrays as an empty out.
    bool Value(std::string& out, int depth)
    {
        if (m_i >= m_s.size())
            return false;
        char c = m_s[m_i];
        if (c == '"')
            return String(out);
        if (c == '{')
            return Object(nullptr, depth + 1);
        if (c == '[') {
            ++m_i;
            Blank();
            if (Take(']'))
                return true;
            for (;;) {
                // Elements are parsed just to find where the array ends; their text goes no
                // further.
                std::string ignored;
                Blank();
                if (!Value(ignored, depth + 1))
                    return false;
                Blank();
                if (Take(']'))
                    return true;
                if (!Take(','))
                    return false;
            }
        }
        // Takes the longest run of characters that numbers and the three literals are made of,
        // without checking its form. Whoever uses the value checks it, as RequestTokens does with
        // expires_in.
        std::size_t start = m_i;
        while (m_i < m_s.size() && std::string("+-.0123456789eEtruefalsn").find(m_s[m_i]) != std::string::npos)
            ++m_i;
        if (m_i == start)
            return false;
        out = m_s.substr(start, m_i - start);
        return true;
    }

    const std::string& m_s;
    std::size_t m_i = 0;
};

// The first field of that name wins when a reply repeats one. A missing field and an empty one
// both give "".
std::string Field(const std::vector<std::pair<std::string, std::string>>& fields, const char* name)
{
    for (const auto& [k, v] : fields)
        if (k == name)
            return v;
    return "";
}

bool IsPrintableWord(const std::string& s)
{
    if (s.empty())
        return false;
    // Bytes of 128 and up fail whichever sign char has: as negative numbers they are at most 32,
    // as positive ones at least 127.
    for (char c : s)
        if (c <= 32 || c >= 127)
            return false;
    return true;
}

// Trades the stored refresh token for a new access token and puts it into memory under account. On
// true HeldTokens has an entry for account, which FindAccessToken relies on; on false error holds
// a whole sentence for the user.
bool Refresh(const ServerSettings& settings, const OAuthProvider& provider, const std::string& account,
             std::string& error)
{
    std::string refreshToken, why;
    platform::keyring::Result r = platform::keyring::Read(KEYRING_SERVICE, account, refreshToken, why);
    if (r != platform::keyring::Result::Found) {
        platform::WipeSecret(refreshToken);
        // Having no sign-in and being unable to ask the keyring are told apart, because signing in
        // again helps with the first and not necessarily with the second.
        error = r == platform::keyring::Result::NotFound
                    ? settings.strUser + " is not signed in to " + provider.name +
                          ". Sign in in the Options (Server Settings), or run wendlow --sign-in."
                    : "The keyring could not be asked for the sign-in of " + settings.strUser + ": " + why + ".";
        return false;
    }
    if (std::string missing = MissingForSignIn(provider); !missing.empty()) {
        platform::WipeSecret(refreshToken);
        error = missing;
        return false;
    }
    // The token is encoded because a "+" or "&" in it would otherwise change the meaning of the
    // form.
    std::string form = "grant_type=refresh_token&refresh_token=" + platform::FormEncode(refreshToken) +
                       "&client_id=" + platform::FormEncode(provider.clientId);
    platform::WipeSecret(refreshToken);
    if (!provider.clientSecret.empty())
        form += "&client_secret=" + platform::FormEncode(provider.clientSecret);
    TokenReply reply;
    bool bRefused = false;
    bool ok = RequestTokens(provider, form, reply, error, bRefused);
    platform::WipeSecret(form);
    if (!ok) {
        // Just a refusal by the provider calls for a new sign-in. After a timeout or a server
        // error the stored grant may still be good, so the advice is left out.
        if (bRefused)
            error += " Sign in again in the Options (Server Settings), or run wendlow --sign-in.";
        return false;
    }
    // A provider that turns its refresh tokens over gives the next one here.
    if (!reply.refreshToken.empty() && !platform::keyring::Write(KEYRING_SERVICE, account, reply.refreshToken, why)) {
        error = "The new sign-in of " + settings.strUser + " could not be stored in the keyring: " + why + ".";
        return false;
    }
    // Comes after the keyring write, so an access token is not held when the refresh token that
    // came with it could not be stored.
    Hold(account, reply);
    return true;
}

}  // namespace

// Wipes both tokens on whichever path a reply goes out of scope, early returns included. Copies
// made from a reply are not covered and need their own wiping.
TokenReply::~TokenReply()
{
    platform::WipeSecret(accessToken);
    platform::WipeSecret(refreshToken);
}

// Fills in a preset first and then lays the profile's values over it.
OAuthProvider ProfileOAuthProvider(const std::string& name)
{
    OAuthProvider p;
    p.name = name;
    if (p.name == "Google") {
        p.authorizationUrl = "https://accounts.google.com/o/oauth2/v2/auth";
        p.tokenUrl = "https://oauth2.googleapis.com/token";
        p.clientId = WENDLOW_OAUTH_CLIENT_ID_GOOGLE;
        p.clientSecret = WENDLOW_OAUTH_CLIENT_SECRET_GOOGLE;
        p.scope = "https://mail.google.com/";
        // Google gives a refresh token only when asked for offline use.
        p.extraAuthorizationParameters = "&access_type=offline&prompt=consent";
    } else if (p.name == "Other") {
        p.authorizationUrl = settings::Read(settings::AUTHORIZATION_URL);
        p.tokenUrl = settings::Read(settings::TOKEN_URL);
    } else {
        // Sets the name too, so an unknown or empty setting yields the same keyring account as
        // "Microsoft" itself.
        p.name = "Microsoft";
        p.authorizationUrl = "https://login.microsoftonline.com/common/oauth2/v2.0/authorize";
        p.tokenUrl = "https://login.microsoftonline.com/common/oauth2/v2.0/token";
        p.clientId = WENDLOW_OAUTH_CLIENT_ID_MICROSOFT;
        p.scope = "https://outlook.office.com/SMTP.Send offline_access";
    }
    // An empty setting leaves the preset's value in place, so a profile can replace a value but
    // not blank it.
    if (std::string id = settings::Read(settings::CLIENT_ID); !id.empty())
        p.clientId = id;
    if (std::string secret = settings::Read(settings::CLIENT_SECRET); !secret.empty())
        p.clientSecret = secret;
    if (std::string scope = settings::Read(settings::SCOPE); !scope.empty())
        p.scope = scope;
    return p;
}

// The URLs are tested first. The presets fill in both, so an empty one can come only from "Other",
// which is why that sentence names it.
std::string MissingForSignIn(const OAuthProvider& p)
{
    if (p.authorizationUrl.empty() || p.tokenUrl.empty())
        return "Signing in to Other needs \"Authorization URL\" and \"Token URL\" in the [Options] section of " +
               platform::profile::StorePath() + ".";
    if (p.clientId.empty())
        return "This Wendlow has no client id for " + p.name + ": register one (the README says how) and set it as "
               "\"Client ID\" in the [Options] section of " + platform::profile::StorePath() + ".";
    return "";
}

std::string GrantKeyringAccount(const std::string& strUser, const std::string& strProvider)
{
    return strUser + " (OAuth 2.0, " + strProvider + ")";
}

// Accepts at least one character of the token alphabet, then any number of "=" up to the end.
// "ab==" passes; "", "==" and "a=b" do not.
bool IsBearerToken(const std::string& token)
{
    std::size_t i = 0;
    for (; i < token.size(); ++i) {
        char c = token[i];
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '.' || c == '_' || c == '~' || c == '+' || c == '/';
        if (!ok)
            break;
    }
    if (i == 0)
        return false;
    while (i < token.size() && token[i] == '=')
        ++i;
    return i == token.size();
}

// Starts from an empty list, but on false fields may hold the members read before the failure, so
// the result has to be checked first.
bool ReadJsonObject(const std::string& text, std::vector<std::pair<std::string, std::string>>& fields)
{
    fields.clear();
    JsonReader body(text);
    return body.Object(&fields, 0) && body.AtEnd();
}

// Serves both the refresh and the first exchange of a code. It fills reply only from an answer
// with status 200, and it cleans the reply body on each way out after the request.
bool RequestTokens(const OAuthProvider& provider, const std::string& form, TokenReply& reply, std::string& error,
                   bool& bRefused)
{
    bRefused = false;
    // Position 0 is the only place rfind may match here, so this is a prefix test. It comes before
    // the post because the form carries a refresh token or a code.
    if (provider.tokenUrl.rfind("https://", 0) != 0) {
        error = "The token endpoint of " + provider.name + " is not an https:// address, so nothing was sent to it.";
        return false;
    }
    platform::HttpResult r = platform::HttpPostForm(provider.tokenUrl, form, TOKEN_REQUEST_TIMEOUT_MS);
    // Returns false so that a caller can set the error, wipe the body and leave in one statement.
    auto fail = [&](const std::string& text) {
        platform::WipeSecret(r.body);
        error = text;
        return false;
    };
    if (r.badRequest)
        return fail("The token endpoint of " + provider.name + " is not an https:// address, so nothing was sent to it.");
    if (!r.ok)
        return fail("The token endpoint of " + provider.name + " could not be reached: " + ProviderText(r.error) + ".");
    if (r.cutAtLimit)
        return fail("The token endpoint of " + provider.name + " gave a reply longer than " +
                    std::to_string(platform::HTTP_READ_LIMIT / 1024) + " KB; nothing was kept.");
    std::vector<std::pair<std::string, std::string>> fields;
    // Parsed before the status is looked at, because a refusal explains itself in JSON as well.
    bool bJson = ReadJsonObject(r.body, fields);
    if (r.status != 200) {
        std::string code = bJson ? ProviderText(Field(fields, "error")) : "";
        std::string description = bJson ? ProviderText(Field(fields, "error_description")) : "";
        for (auto& [k, v] : fields)
            platform::WipeSecret(v);
        // 400 or 401 with an error code is the provider's verdict on the grant. Other statuses, or
        // these without a code, say nothing about it, so bRefused stays false.
        if (!code.empty() && (r.status == 400 || r.status == 401)) {
            bRefused = true;
            std::string text = "The sign-in server of " + provider.name + " refused the grant (" + code;
            return fail(text + (description.empty() ? "" : ": " + description) + ").");
        }
        return fail("The token endpoint of " + provider.name + " answered with HTTP status " +
                    std::to_string(r.status) + ".");
    }
    platform::WipeSecret(r.body);
    if (!bJson)
        return fail("The token endpoint of " + provider.name + " gave a reply that is not JSON.");
    std::string type = Field(fields, "token_type");
    // The token type is compared without regard to case, so "Bearer" and "BEARER" both match
    // below. A reply that leaves the type out is accepted.
    for (char& c : type)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    reply.accessToken = Field(fields, "access_token");
    reply.refreshToken = Field(fields, "refresh_token");
    std::string expires = Field(fields, "expires_in");
    for (auto& [k, v] : fields)
        platform::WipeSecret(v);
    reply.expiresIn = 3600;
    // Takes plain digits, nine at most: 999999999 fits a 32-bit long, so stol cannot throw. "3599"
    // gives 3599, while "12.5" or a ten-digit number leaves the hour set above.
    if (!expires.empty() && expires.find_first_not_of("0123456789") == std::string::npos && expires.size() < 10)
        reply.expiresIn = std::stol(expires);
    if (!type.empty() && type != "bearer")
        return fail("The token endpoint of " + provider.name + " gave a token of another kind than Bearer.");
    // A missing access token fails here too, as an empty string is no bearer token. The refresh
    // token may be absent and has the looser test, since it travels form-encoded and not as a
    // bearer token.
    if (!IsBearerToken(reply.accessToken) || (!reply.refreshToken.empty() && !IsPrintableWord(reply.refreshToken))) {
        platform::WipeSecret(reply.accessToken);
        platform::WipeSecret(reply.refreshToken);
        return fail("The token endpoint of " + provider.name +
                    " gave a token with characters no token holds; nothing was kept.");
    }
    return true;
}

// A source that is present but fails ends the search; there is no falling back to the next. bFresh
// affects the last source alone. On success token is a copy that the caller has to wipe.
bool FindAccessToken(const ServerSettings& settings, bool bFresh, std::string& token, TokenSource& source,
                     std::string& error)
{
    platform::WipeSecret(token);
    std::string why;
    // The desktop's own account for the address comes first: nothing of Wendlow's to keep.
    if (platform::online_accounts::AccessToken(settings.strUser, true, token, why) ==
        platform::online_accounts::Result::Found) {
        if (IsBearerToken(token)) {
            source = TokenSource::ONLINE_ACCOUNTS;
            return true;
        }
        platform::WipeSecret(token);
        error = "Online Accounts gave a token for " + settings.strUser + " with characters no token holds.";
        return false;
    }
    if (!settings.strTokenCommand.empty()) {
        source = TokenSource::COMMAND;
        // Clears what the accounts lookup may have left, so that the message below gives the
        // command's reason.
        why.clear();
        std::vector<std::string> words;
        if (!platform::SplitExecLine(settings.strTokenCommand, words))
            why = "a quote is not closed";
        else if (platform::FirstLineOfCommand(words, token, why, TOKEN_COMMAND_TIMEOUT_MS)) {
            if (IsBearerToken(token))
                return true;
            why = "its first line is not an access token";
        }
        platform::WipeSecret(token);
        error = "The Token Command for " + settings.strUser + " gave no access token: " + why + ".";
        return false;
    }
    source = TokenSource::GRANT;
    const OAuthProvider provider = ProfileOAuthProvider(settings.strProvider);
    const std::string account = GrantKeyringAccount(settings.strUser, provider.name);
    auto it = HeldTokens().find(account);
    // A token with 3600 seconds to live is reused until 60 seconds before its end. One granted for
    // 30 seconds never passes this test, so it is refreshed at each call, and the new one is still
    // handed out.
    bool bValid = it != HeldTokens().end() && Clock::now() + std::chrono::seconds(EXPIRY_MARGIN_S) < it->second.expires;
    if (bFresh || !bValid) {
        if (!Refresh(settings, provider, account, error))
            return false;
        // Looked up again because Hold erased the entry the old iterator may have pointed to.
        it = HeldTokens().find(account);
    }
    token = it->second.token;
    return true;
}

// Stores first and holds second, so a keyring failure leaves the tokens in memory as they were.
// The caller makes sure there is a refresh token, as Finish does.
bool KeepGrant(const ServerSettings& settings, const TokenReply& reply, std::string& error)
{
    const std::string account = GrantKeyringAccount(settings.strUser, ProfileOAuthProvider(settings.strProvider).name);
    std::string why;
    if (!platform::keyring::Write(KEYRING_SERVICE, account, reply.refreshToken, why)) {
        error = "The sign-in could not be stored in the desktop's keyring: " + why + ".";
        return false;
    }
    Hold(account, reply);
    return true;
}

// Reads the refresh token just to learn whether there is one, then wipes it; whether the provider
// still accepts it is not tested. A keyring that cannot be read counts as not signed in.
SignInState CurrentSignInState(const ServerSettings& settings)
{
    std::string token, why;
    if (settings.strUser.empty())
        return SignInState::NOT_SIGNED_IN;
    if (platform::online_accounts::AccessToken(settings.strUser, false, token, why) ==
        platform::online_accounts::Result::Found)
        return SignInState::ONLINE_ACCOUNTS;
    std::string refresh;
    bool bStored = platform::keyring::Read(KEYRING_SERVICE,
                                           GrantKeyringAccount(settings.strUser, ProfileOAuthProvider(settings.strProvider).name),
                                           refresh, why) == platform::keyring::Result::Found;
    platform::WipeSecret(refresh);
    return bStored ? SignInState::SIGNED_IN : SignInState::NOT_SIGNED_IN;
}

bool SignOut(const ServerSettings& settings, std::string& error)
{
    const std::string account = GrantKeyringAccount(settings.strUser, ProfileOAuthProvider(settings.strProvider).name);
    // Done before the keyring is asked, so the access token is gone from memory even when the
    // removal fails.
    Forget(account);
    std::string why;
    if (!platform::keyring::Remove(KEYRING_SERVICE, account, why)) {
        error = "The sign-in could not be removed from the desktop's keyring: " + why + ".";
        return false;
    }
    return true;
}

// Characters outside the range are dropped, not replaced: "a\nb" becomes "ab". Once 200 are kept
// the rest is ignored.
std::string ProviderText(const std::string& s)
{
    std::string out;
    for (char c : s)
        if (c >= 32 && c < 127 && out.size() < 200)
            out += c;
    return out;
}
