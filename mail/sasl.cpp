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

const std::vector<SaslMechanism> s_mechanisms = {
    //  name     initial response  respond
    {"PLAIN", true, RespondPlain},
    {"LOGIN", false, RespondLogin},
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

const SaslMechanism* ChooseSaslMechanism(const SmtpCapabilities& caps)
{
    for (const SaslMechanism& m : s_mechanisms)
        if (caps.Offers(m.name))
            return &m;
    return nullptr;
}

std::string SaslMechanismNames()
{
    std::string names;
    for (std::size_t i = 0; i < s_mechanisms.size(); ++i)
        names += (i == 0 ? "" : i + 1 == s_mechanisms.size() ? " or " : ", ") + std::string(s_mechanisms[i].name);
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
