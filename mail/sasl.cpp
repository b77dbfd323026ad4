#include "mail/sasl.h"

namespace {

// RFC 4616: no authorisation identity, the login name, the password.
bool RespondPlain(const SaslLogin& login, int step, const std::string&, std::string& response)
{
    if (step != 0)
        return false;
    response = std::string(1, '\0') + login.user + std::string(1, '\0') + login.secret;
    return true;
}

// The user name, then the password, whatever the prompts say: servers word them
// differently.
bool RespondLogin(const SaslLogin& login, int step, const std::string&, std::string& response)
{
    if (step > 1)
        return false;
    response = step == 0 ? login.user : login.secret;
    return true;
}

// The separator of the bearer mechanisms' fields.
const std::string SOH(1, '\x01');

// RFC 5801's saslname: "," and "=" are written as "=2C" and "=3D".
std::string GsName(const std::string& s)
{
    std::string out;
    for (char c : s)
        out += c == ',' ? "=2C" : c == '=' ? "=3D" : std::string(1, c);
    return out;
}

// RFC 7628. After a refusal the server sends its reason as a challenge; the answer
// is a lone ^A, and the server's 535 follows.
bool RespondOAuthBearer(const SaslLogin& login, int step, const std::string&, std::string& response)
{
    if (step == 0) {
        response = "n,a=" + GsName(login.user) + "," + SOH + "host=" + login.host + SOH + "port=" +
                   std::to_string(login.port) + SOH + "auth=Bearer " + login.secret + SOH + SOH;
        return true;
    }
    if (step == 1) {
        response = SOH;
        return true;
    }
    return false;
}

// The payload goes after the server's empty 334, on a line of its own, as
// Microsoft's servers want it; after a refusal the reason comes as a challenge, and
// an empty answer lets the server end with its 535.
bool RespondXOAuth2(const SaslLogin& login, int step, const std::string&, std::string& response)
{
    if (step == 0) {
        response = "user=" + login.user + SOH + "auth=Bearer " + login.secret + SOH + SOH;
        return true;
    }
    if (step == 1) {
        response.clear();
        return true;
    }
    return false;
}

const std::vector<SaslMechanism> s_mechanisms = {
    //  name          initial response  respond              bearer
    {"PLAIN",       true,             RespondPlain,        false},
    {"LOGIN",       false,            RespondLogin,        false},
    {"OAUTHBEARER", true,             RespondOAuthBearer,  true},
    {"XOAUTH2",     false,            RespondXOAuth2,      true},
};

const char* const BASE64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

}  // namespace

const std::vector<SaslMechanism>& SaslMechanisms() { return s_mechanisms; }

const SaslMechanism* ChooseSaslMechanism(const SmtpCapabilities& caps, bool bBearer)
{
    for (const SaslMechanism& m : s_mechanisms)
        if (m.bBearer == bBearer && caps.Offers(m.name))
            return &m;
    return nullptr;
}

std::string SaslMechanismNames(bool bBearer)
{
    std::vector<std::string> kind;
    for (const SaslMechanism& m : s_mechanisms)
        if (m.bBearer == bBearer)
            kind.push_back(m.name);
    std::string names;
    for (std::size_t i = 0; i < kind.size(); ++i)
        names += (i == 0 ? "" : i + 1 == kind.size() ? " or " : ", ") + kind[i];
    return names;
}

std::string Base64Encode(const std::string& in)
{
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < in.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size())
            v |= static_cast<unsigned char>(in[i + 1]) << 8;
        if (i + 2 < in.size())
            v |= static_cast<unsigned char>(in[i + 2]);
        out += BASE64[(v >> 18) & 63];
        out += BASE64[(v >> 12) & 63];
        out += i + 1 < in.size() ? BASE64[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? BASE64[v & 63] : '=';
    }
    return out;
}

bool Base64Decode(const std::string& text, std::string& out)
{
    out.clear();
    if (text.size() % 4 != 0)
        return false;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            bool bPad = c == '=' && i + 4 == text.size() && k >= 2 && (k == 3 || text[i + 3] == '=');
            v[k] = bPad ? 0 : Base64Value(c);
            if (v[k] < 0)
                return false;
        }
        unsigned n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out += static_cast<char>((n >> 16) & 0xFF);
        if (text[i + 2] != '=')
            out += static_cast<char>((n >> 8) & 0xFF);
        if (text[i + 3] != '=')
            out += static_cast<char>(n & 0xFF);
    }
    return true;
}
