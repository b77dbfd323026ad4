// The OAuth 2.0 pieces without a server: the token mechanisms' bytes, which one is
// chosen, PKCE, the token reply's JSON, what passes for a token, and the loopback
// listener's reach.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "mail/oauth_grant.h"
#include "mail/oauth_sign_in.h"
#include "mail/sasl.h"
#include "platform/loopback.h"

namespace {

// Throws for an unknown name, so a misspelt mechanism ends the test instead of being used.
const SaslMechanism& Mechanism(const char* name)
{
    for (const SaslMechanism& m : SaslMechanisms())
        if (std::string(m.name) == name)
            return m;
    throw std::runtime_error(name);
}

TEST(OAuthSasl, TheTokenMechanismsSayWhatTheirRfcsSay)
{
    SaslLogin login{"ann@example.org", "T0k", true, "smtp.example", 587};
    struct Step {
        const char* mechanism;
        int step;
        bool bAnswers;
        std::string bytes;
    };
    const Step steps[] = {
        {"OAUTHBEARER", 0, true, "n,a=ann@example.org,\x01host=smtp.example\x01port=587\x01" "auth=Bearer T0k\x01\x01"},
        // After a refusal: a lone ^A (AQ== on the wire), then the server's 535.
        {"OAUTHBEARER", 1, true, "\x01"},
        {"OAUTHBEARER", 2, false, ""},
        {"XOAUTH2", 0, true, "user=ann@example.org\x01" "auth=Bearer T0k\x01\x01"},
        {"XOAUTH2", 1, true, ""},
        {"XOAUTH2", 2, false, ""},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.mechanism) + " step " + std::to_string(s.step));
        std::string response;
        // The same 401 challenge is passed at each step, step 0 included, where the expected bytes
        // show that it has no effect. A false return means the mechanism has nothing more to say,
        // so the response is then not compared.
        EXPECT_EQ(Mechanism(s.mechanism).respond(login, s.step, "{\"status\":\"401\"}", response), s.bAnswers);
        if (s.bAnswers) {
            EXPECT_EQ(response, s.bytes);
        }
    }
    // The single byte 00000001 splits into 000000 and 010000, which are A and Q; two = signs pad
    // the group.
    EXPECT_EQ(Base64Encode("\x01"), "AQ==");
    // One round trip with OAUTHBEARER; XOAUTH2's payload after the 334.
    EXPECT_TRUE(Mechanism("OAUTHBEARER").bInitialResponse);
    EXPECT_FALSE(Mechanism("XOAUTH2").bInitialResponse);

    // Comma and equals sign separate fields in this header, so inside the name they become =2C and
    // =3D. The 15 characters compared run up to and including the first ^A.
    SaslLogin comma{"a,b=c", "t", true, "h", 1};
    std::string response;
    Mechanism("OAUTHBEARER").respond(comma, 0, "", response);
    EXPECT_EQ(response.substr(0, 15), "n,a=a=2Cb=3Dc,\x01");
}

TEST(OAuthSasl, OAuthBearerWhenOfferedElseXOAuth2AndNeverAPasswordMechanismForAToken)
{
    struct Case {
        std::vector<std::string> offered;
        bool bBearer;
        const char* chosen;  // nullptr: none
    };
    const Case cases[] = {
        {{"PLAIN", "LOGIN", "XOAUTH2", "OAUTHBEARER"}, true, "OAUTHBEARER"},
        {{"PLAIN", "XOAUTH2"}, true, "XOAUTH2"},
        {{"PLAIN", "LOGIN"}, true, nullptr},
        {{"XOAUTH2", "OAUTHBEARER"}, false, nullptr},
        {{"OAUTHBEARER", "LOGIN", "PLAIN"}, false, "PLAIN"},
    };
    for (const Case& c : cases) {
        SmtpCapabilities caps;
        caps.authMechanisms = c.offered;
        const SaslMechanism* m = ChooseSaslMechanism(caps, c.bBearer);
        // EXPECT_STREQ takes two null pointers as equal, so the rows in which nothing may be
        // chosen need no case of their own.
        EXPECT_STREQ(m ? m->name : nullptr, c.chosen);
    }
    EXPECT_EQ(SaslMechanismNames(true), "OAUTHBEARER or XOAUTH2");
    EXPECT_EQ(SaslMechanismNames(false), "PLAIN or LOGIN");
}

TEST(OAuthPkce, S256AsInRfc7636AppendixB)
{
    EXPECT_EQ(PkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(OAuthTokenReply, JsonObjectsAndTokens)
{
    std::vector<std::pair<std::string, std::string>> f;
    ASSERT_TRUE(ReadJsonObject(" {\"access_token\":\"a\\/b\\u00e9\",\"expires_in\":3599,\"x\":{\"y\":[1,{\"z\":2}]},"
                               "\"ok\":true,\"n\":null}\n",
                               f));
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[0].second, "a/b\xc3\xa9");
    EXPECT_EQ(f[1].second, "3599");
    for (const char* bad : {"", "[]", "{\"a\":}", "{\"a\":\"b\"", "{\"a\":\"b\"} x", "{\"a\":\"\n\"}", "{a:1}"})
        EXPECT_FALSE(ReadJsonObject(bad, f)) << bad;

    for (const char* good : {"ya29.a0-_~+/x", "abc==", "EwBwA8l6"})
        EXPECT_TRUE(IsBearerToken(good)) << good;
    // An equals sign may only pad the end, so "ab=c" fails where "abc==" passes. A token with CR
    // LF would end its command line early and start another.
    for (const char* bad : {"", "a b", "a\r\nMAIL FROM:<x>", "=abc", "ab=c", "a\x01", "tok\xc3\xa9"})
        EXPECT_FALSE(IsBearerToken(bad)) << bad;
}

// Returns a connected socket that the caller must close, or -1 when the connection fails, with the
// socket already closed.
int ConnectTo(int family, const char* address, int port)
{
    int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Large enough for either address family, and zeroed so that the fields not set below hold
    // nothing stray.
    sockaddr_storage ss{};
    socklen_t len = 0;
    if (family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&ss);
        a->sin_family = AF_INET;
        a->sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, address, &a->sin_addr);
        len = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET6, address, &a->sin6_addr);
        len = sizeof *a;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// 127.0.0.1 only: neither the rest of loopback, nor ::1, nor any other address.
TEST(OAuthListener, OnlyOneTwentySevenDotZeroDotZeroDotOneReachesItForOneRequest)
{
    platform::CLoopbackListener listener;
    std::string error;
    ASSERT_TRUE(listener.Open(error)) << error;
    ASSERT_GT(listener.Port(), 0);
    EXPECT_LT(ConnectTo(AF_INET, "127.0.0.2", listener.Port()), 0);
    EXPECT_LT(ConnectTo(AF_INET6, "::1", listener.Port()), 0);

    // One thread plays both sides: the kernel completes the connection and holds the request bytes
    // until NextRequest takes them, so neither call waits for the other.
    int fd = ConnectTo(AF_INET, "127.0.0.1", listener.Port());
    ASSERT_GE(fd, 0);
    std::string request = "GET /?code=c&state=s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    std::string target;
    ASSERT_EQ(listener.NextRequest(5000, target), 1);
    EXPECT_EQ(target, "/?code=c&state=s");
    listener.Answer(200, "You can close this tab.\n");
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf);
    ASSERT_GT(n, 0);
    std::string page(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(page.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << page;
    EXPECT_NE(page.find("\r\n\r\nYou can close this tab.\n"), std::string::npos) << page;
    close(fd);
    // The port is noted before Close, so that the last check tries the port that was really in
    // use.
    int port = listener.Port();
    listener.Close();
    EXPECT_LT(ConnectTo(AF_INET, "127.0.0.1", port), 0);
}

}  // namespace
