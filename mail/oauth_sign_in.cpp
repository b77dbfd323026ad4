/*
 * Signs a user in through the browser with an authorization code and PKCE. Begin makes two random
 * words, opens a listener on this machine and builds the address for the browser; the caller then
 * calls Wait until it returns something other than WAITING. Wait picks the provider's answer out
 * of the requests that arrive, checks that it carries this sign-in's state, and passes the code to
 * Finish, which exchanges it and stores the grant. Cancel ends an attempt at any point, and Begin
 * calls it first, so one object runs one sign-in at a time.
 */
#include "mail/oauth_sign_in.h"

#include "mail/percent.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/host.h"
#include "platform/http.h"

namespace {

// FIPS 180-4.
std::string Sha256(const std::string& message)
{
    // The standard's round constants; with one digit changed, the provider would refuse the
    // verifier.
    static const uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::string m = message;
    // The length is taken from the message before padding, in bits.
    uint64_t bits = static_cast<uint64_t>(message.size()) * 8;
    m += static_cast<char>(0x80);
    // Fills up to 56 so that the eight length bytes complete a block. A 43-character verifier plus
    // the 0x80 byte is 44, so 12 zeros follow and the total is 64. A message of 56 bytes needs a
    // second block.
    while (m.size() % 64 != 56)
        m += '\0';
    for (int i = 7; i >= 0; --i)
        m += static_cast<char>((bits >> (i * 8)) & 0xFF);
    auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
    for (std::size_t off = 0; off < m.size(); off += 64) {
        uint32_t w[64];
        // Each byte goes through uint8_t first; a negative char would otherwise spread ones over
        // the higher bits of the word.
        for (int i = 0; i < 16; ++i)
            w[i] = (uint32_t(uint8_t(m[off + 4 * i])) << 24) | (uint32_t(uint8_t(m[off + 4 * i + 1])) << 16) |
                   (uint32_t(uint8_t(m[off + 4 * i + 2])) << 8) | uint32_t(uint8_t(m[off + 4 * i + 3]));
        for (int i = 16; i < 64; ++i) {
            uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int i = 0; i < 64; ++i) {
            // These sums are meant to wrap at 32 bits, which unsigned arithmetic guarantees.
            uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            hh = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
    }
    std::string digest;
    // Written byte by byte from the top, so the digest does not depend on the machine's byte
    // order.
    for (uint32_t v : h)
        for (int i = 3; i >= 0; --i)
            digest += static_cast<char>((v >> (i * 8)) & 0xFF);
    return digest;
}

// Turns three bytes into four characters and leaves out the "=" padding. A last group of one byte
// gives two characters, one of two bytes gives three: 32 bytes make 40 + 3 = 43. The single byte
// 0xFF gives "_w".
std::string Base64Url(const std::string& bytes)
{
    static const char* const A = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        unsigned v = uint8_t(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= uint8_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            v |= uint8_t(bytes[i + 2]);
        out += A[(v >> 18) & 63];
        out += A[(v >> 12) & 63];
        if (i + 1 < bytes.size())
            out += A[(v >> 6) & 63];
        if (i + 2 < bytes.size())
            out += A[v & 63];
    }
    return out;
}

// Random text from the system's source: 32 bytes, 43 characters of base64url.
bool RandomWord(std::string& word)
{
    unsigned char bytes[32];
    if (!platform::RandomBytes(bytes, sizeof bytes))
        return false;
    word = Base64Url(std::string(reinterpret_cast<char*>(bytes), sizeof bytes));
    std::memset(bytes, 0, sizeof bytes);
    return true;
}

// The query's parameters of a request target "/path?a=b&c=d".
std::vector<std::pair<std::string, std::string>> QueryOf(const std::string& target, std::string& path)
{
    std::vector<std::pair<std::string, std::string>> params;
    std::size_t q = target.find('?');
    path = target.substr(0, q);
    if (q == std::string::npos)
        return params;
    std::string query = target.substr(q + 1);
    // The bound is <= so that an empty query or one ending in "&" gets a last pass, which finds an
    // empty part and stops.
    for (std::size_t at = 0; at <= query.size();) {
        std::size_t amp = query.find('&', at);
        std::string part = query.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
        std::size_t eq = part.find('=');
        // Parts are split before they are decoded, so an escaped "&" or "=" stays inside its
        // value. Only the first "=" separates: "a=b=c" is a with "b=c". A name without "=" gets an
        // empty value.
        if (!part.empty())
            params.emplace_back(PercentDecode(part.substr(0, eq), true), eq == std::string::npos ? "" : PercentDecode(part.substr(eq + 1), true));
        if (amp == std::string::npos)
            break;
        at = amp + 1;
    }
    return params;
}

// Returns a pointer into params, valid as long as the list is unchanged; null means absent, which
// an empty value is not.
const std::string* Param(const std::vector<std::pair<std::string, std::string>>& params, const char* name)
{
    for (const auto& [k, v] : params)
        if (k == name)
            return &v;
    return nullptr;
}

const char* const PAGE_DONE = "Wendlow has your answer. You can close this tab.\n";
const char* const PAGE_FAILED = "Wendlow's sign-in did not succeed. You can close this tab.\n";

}  // namespace

// The browser's address carries this hash, while the verifier itself is first sent in Finish, so
// the token endpoint can tell that both came from the same program.
std::string PkceChallenge(const std::string& verifier) { return Base64Url(Sha256(verifier)); }

COAuthSignIn::~COAuthSignIn() { Cancel(); }

// May be called repeatedly. It leaves the settings, provider and redirect address alone, because
// Finish still needs them after calling it.
void COAuthSignIn::Cancel()
{
    m_listener.Close();
    platform::WipeSecret(m_verifier);
    platform::WipeSecret(m_state);
}

bool COAuthSignIn::Begin(const ServerSettings& settings, std::string& url, std::string& error)
{
    return Begin(settings, ProfileOAuthProvider(settings.strProvider), url, error);
}

// On true the listener is open and url is ready for the browser. The settings and provider are
// copied, so later changes to the caller's do not affect the sign-in under way.
bool COAuthSignIn::Begin(const ServerSettings& settings, const OAuthProvider& provider, std::string& url,
                         std::string& error)
{
    Cancel();
    m_settings = settings;
    m_provider = provider;
    if (settings.strUser.empty()) {
        error = "Enter the user name (the account's mail address) before signing in.";
        return false;
    }
    if (std::string missing = MissingForSignIn(m_provider); !missing.empty()) {
        error = missing;
        return false;
    }
    // RequestTokens tests this as well, but by then the user would already have gone through the
    // browser.
    if (m_provider.tokenUrl.rfind("https://", 0) != 0) {
        error = "The token endpoint of " + m_provider.name + " is not an https:// address, so Wendlow does not sign in there.";
        return false;
    }
    if (!RandomWord(m_state) || !RandomWord(m_verifier)) {
        error = "The system gave no random numbers for the sign-in.";
        return false;
    }
    std::string why;
    if (!m_listener.Open(why)) {
        error = "Wendlow could not listen for the browser's answer: " + why + ".";
        return false;
    }
    m_redirect = "http://127.0.0.1:" + std::to_string(m_listener.Port()) + "/";
    using platform::FormEncode;
    // An address that already has a query is continued with "&". The state and the challenge go in
    // unencoded, since base64url has no characters that need it.
    url = m_provider.authorizationUrl + (m_provider.authorizationUrl.find('?') == std::string::npos ? "?" : "&") +
          "response_type=code&client_id=" + FormEncode(m_provider.clientId) +
          "&redirect_uri=" + FormEncode(m_redirect) + "&scope=" + FormEncode(m_provider.scope) +
          "&state=" + m_state + "&code_challenge=" + PkceChallenge(m_verifier) +
          "&code_challenge_method=S256&login_hint=" + FormEncode(settings.strUser) +
          m_provider.extraAuthorizationParameters;
    return true;
}

// WAITING leaves the listener open for another call; the other results end the sign-in and put a
// sentence in text. The timeout applies to each request waited for, so unrelated requests can
// lengthen a call.
COAuthSignIn::Step COAuthSignIn::Wait(int timeoutMs, std::string& text)
{
    if (!m_listener.IsOpen()) {
        text = "The sign-in has ended.";
        return FAILED;
    }
    for (;;) {
        std::string target;
        int got = m_listener.NextRequest(timeoutMs, target);
        if (got == 0)
            return WAITING;
        if (got < 0) {
            Cancel();
            text = "Wendlow stopped listening for the browser's answer; nothing was stored.";
            return FAILED;
        }
        std::string path;
        auto params = QueryOf(target, path);
        const std::string* state = Param(params, "state");
        const std::string* code = Param(params, "code");
        const std::string* err = Param(params, "error");
        // What a browser asks besides the answer (an icon) is no answer.
        if (path != "/" || (!state && !code && !err)) {
            m_listener.Answer(404, "Not found.\n");
            platform::WipeSecret(target);
            continue;
        }
        bool bOurs = state && *state == m_state;
        // A copy, because the parameters are wiped below. It stays empty unless the state matched
        // and no error came along.
        std::string codeText = code && bOurs && !err ? *code : "";
        std::string errorText = err ? ProviderText(*err) : "";
        std::string description = ProviderText(Param(params, "error_description") ? *Param(params, "error_description") : "");
        for (auto& [k, v] : params)
            platform::WipeSecret(v);
        platform::WipeSecret(target);
        // One page, then no more listening: a second answer finds nobody.
        m_listener.Answer(bOurs && !err && !codeText.empty() ? 200 : 400, bOurs && !err ? PAGE_DONE : PAGE_FAILED);
        m_listener.Close();
        // Tested before the error, so that an answer to some other sign-in is not reported as this
        // one's refusal.
        if (!bOurs) {
            Cancel();
            text = "The browser's answer did not belong to this sign-in, so it was not used; nothing was stored.";
            return FAILED;
        }
        if (err) {
            Cancel();
            text = "The sign-in server of " + m_provider.name + " refused the sign-in (" + errorText +
                   (description.empty() ? "" : ": " + description) + "); nothing was stored.";
            return FAILED;
        }
        if (codeText.empty()) {
            Cancel();
            text = "The browser's answer held no authorization code; nothing was stored.";
            return FAILED;
        }
        // The exchange with the provider happens within this call, which can therefore outlast
        // timeoutMs.
        Step step = Finish(codeText, text);
        platform::WipeSecret(codeText);
        return step;
    }
}

// Builds the form first, because Cancel wipes the verifier that goes into it. After that the
// attempt is over whatever the provider says, and a new try starts at Begin.
COAuthSignIn::Step COAuthSignIn::Finish(const std::string& code, std::string& text)
{
    using platform::FormEncode;
    std::string form = "grant_type=authorization_code&code=" + FormEncode(code) +
                       "&redirect_uri=" + FormEncode(m_redirect) + "&client_id=" + FormEncode(m_provider.clientId) +
                       "&code_verifier=" + m_verifier;
    if (!m_provider.clientSecret.empty())
        form += "&client_secret=" + FormEncode(m_provider.clientSecret);
    Cancel();
    TokenReply reply;
    bool bRefused = false;
    bool ok = RequestTokens(m_provider, form, reply, text, bRefused);
    platform::WipeSecret(form);
    if (!ok) {
        text += " Nothing was stored.";
        return FAILED;
    }
    // The access token that came along is dropped with the reply; it would work only until it
    // expired, with nothing to renew it.
    if (reply.refreshToken.empty()) {
        text = "The sign-in server of " + m_provider.name +
               " gave no refresh token, so Wendlow cannot stay signed in; nothing was stored.";
        return FAILED;
    }
    // On failure text already holds the keyring's reason.
    if (!KeepGrant(m_settings, reply, text))
        return FAILED;
    text = "Signed in as " + m_settings.strUser + ".";
    return SIGNED_IN;
}
