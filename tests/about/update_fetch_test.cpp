// The update check's exchange against a real web server on loopback.
#include "about/update_fetch.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <cstdlib>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <memory>

#include "platform/http.h"
#include "tests/about/fixtures.h"

namespace {

struct FetchCase {
    const char* path;
    int release;  // 0: the check failed
    int status;
};

TEST_F(UpdateServer, OnlyANumberInAReplyWithStatus200Counts)
{
    const FetchCase cases[] = {
        {"/v/7", 7, 200},
        {"/v/5", 5, 200},
        {"/v/-2", -2, 200},
        {"/v/0", 0, 200},
        {"/v/6%20and%20more%20words", 6, 200},
        {"/v/Latest%20release%3A%207", 0, 200},
        {"/nolength/7", 7, 200},
        {"/short/7%0A%0A", 0, 0},  // cut short: no reply at all
        {"/cutchunk", 0, 0},
        {"/moved", 7, 200},
        {"/404html", 0, 404},
        {"/404text", 0, 404},  // a page that starts with a number is still no version file
    };
    for (const auto& c : cases) {
        ReleaseCheck check = FetchRelease(s_host, c.path, 10000);
        EXPECT_EQ(check.nRelease, c.release) << c.path;
        EXPECT_EQ(check.nStatus, c.status) << c.path;
        EXPECT_FALSE(check.bRequestFailed) << c.path;
    }
}

TEST_F(UpdateServer, ASilentServerFailsAtTheTimeOut)
{
    QElapsedTimer clock;
    clock.start();
    ReleaseCheck check = FetchRelease(s_host, "/silent", 400);
    EXPECT_EQ(check.nRelease, 0);
    EXPECT_EQ(check.nStatus, 0);
    EXPECT_GE(clock.elapsed(), 400);
    EXPECT_LT(clock.elapsed(), 5000);
}

TEST_F(UpdateServer, NoServerAndBadAddressesFail)
{
    // A port nobody listens on: the server's own, once it has gone, is not at hand; port 1 is closed.
    ReleaseCheck refused = FetchRelease("127.0.0.1:1", "/wendlow.ver", 5000);
    EXPECT_EQ(refused.nRelease, 0);
    EXPECT_FALSE(refused.bRequestFailed);
    // The maker's own scheme: the TLS stack is there and refuses quietly.
    platform::HttpResult secure = platform::HttpGet("https://127.0.0.1:1/wendlow.ver", 5000);
    EXPECT_FALSE(secure.ok);
    EXPECT_FALSE(secure.badRequest);

    setenv("WENDLOW_MAKER_URL", "ftp://example.org", 1);
    ReleaseCheck bad = FetchRelease("example.org", "/wendlow.ver", 5000);
    EXPECT_EQ(bad.nRelease, 0);
    EXPECT_TRUE(bad.bRequestFailed);
}

TEST_F(UpdateServer, TheReplyIsReadOnlyUpToTheLimit)
{
    // The server announces far more than it sends and then stalls: only a read that stops at the limit ends.
    platform::HttpResult r = platform::HttpGet(Url("/big"), 3000);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body.size(), platform::HTTP_READ_LIMIT);
    EXPECT_EQ(r.body.substr(0, 2), "7x");
    EXPECT_EQ(FetchRelease(s_host, "/big", 3000).nRelease, 7);
}

TEST_F(UpdateServer, AsksAsWendlowThroughTheSystemsProxy)
{
    platform::HttpResult agent = platform::HttpGet(Url("/agent"), 10000);
    EXPECT_EQ(agent.body, "9 Wendlow");

    setenv("http_proxy", ("http://" + s_host).c_str(), 1);
    platform::HttpResult proxied = platform::HttpGet("http://updates.wendlow.invalid/wendlow.ver", 10000);
    unsetenv("http_proxy");
    EXPECT_EQ(proxied.status, 200);
    EXPECT_EQ(proxied.body, "8 proxied");
}

TEST_F(UpdateServer, TimersKeepRunningWhileTheCheckWaits)
{
    // The progress dialog's clip is driven by a timer; it must go on during the exchange.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    FetchRelease(s_host, "/silent", 500);
    EXPECT_GE(ticks, 5);
}

// The program's own way: the exchange in the built module, loaded into a host that
// lends it the waits; and without the module a check fails, saying which file is missing.
TEST_F(UpdateServer, TheBuiltModuleChecksAndAMissingOneFailsTheCheck)
{
    void* module = dlopen(WENDLOW_HTTP_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto entry = reinterpret_cast<const platform::HttpFunctions* (*)()>(dlsym(module, "WendlowHttpModule"));
    ASSERT_NE(entry, nullptr);
    Dl_info where{};
    ASSERT_TRUE(dladdr(static_cast<const void*>(entry()), &where));
    EXPECT_STREQ(where.dli_fname, WENDLOW_HTTP_MODULE) << "the exchange is not the module's own";
    platform::UseLinkedHttp(entry());
    EXPECT_EQ(FetchRelease(s_host, "/v/7", 10000).nRelease, 7);

    // A test program has no module folder beside it.
    platform::UseLinkedHttp(nullptr);
    platform::HttpResult missing = platform::HttpGet(Url("/v/7"), 10000);
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(missing.badRequest);
    EXPECT_NE(missing.error.find("wendlow-http.so"), std::string::npos) << missing.error;
    EXPECT_EQ(FetchRelease(s_host, "/v/7", 10000).nRelease, 0);
    platform::UseLinkedHttp(WendlowHttpModule());
}

TEST(UpdateUrls, TheMakersSiteOverHttpsOrTheTestServer)
{
    unsetenv("WENDLOW_MAKER_URL");
    EXPECT_EQ(VersionFileUrl(), "https://" WENDLOW_MAKER_HOST "/wendlow.ver");
    EXPECT_EQ(DownloadUrl(), "https://" WENDLOW_MAKER_HOST "/progs/wendlow.zip");
    EXPECT_EQ(HelpPageUrl(), "https://" WENDLOW_MAKER_HOST "/help.htm");
    setenv("WENDLOW_MAKER_URL", "http://127.0.0.1:8080/", 1);
    EXPECT_EQ(VersionFileUrl(), "http://127.0.0.1:8080/wendlow.ver");
    unsetenv("WENDLOW_MAKER_URL");
}

TEST(UpdateUrls, SplitAfterTheSchemeAtTheFirstSlash)
{
    struct Case {
        const char* url;
        const char* host;
        const char* path;
    };
    const Case cases[] = {
        {"https://www.example.org/wendlow.ver", "www.example.org", "/wendlow.ver"},
        {"http://127.0.0.1:8080/a/b.ver", "127.0.0.1:8080", "/a/b.ver"},
        {"https://www.example.org", "www.example.org", "/kept"},  // no path: the old one stays
        {"", "old.host", "/kept"},                                // nothing changes
    };
    for (const auto& c : cases) {
        std::string host = "old.host", path = "/kept";
        SplitUpdateUrl(c.url, host, path);
        EXPECT_EQ(host, c.host) << c.url;
        EXPECT_EQ(path, c.path) << c.url;
    }
}

TEST(UpdateUrls, ReleaseNumberIsTheLeadingDecimalNumber)
{
    const std::pair<const char*, int> cases[] = {
        {"7", 7}, {"  +6 and more words", 6}, {"-2\n", -2}, {"0", 0}, {"", 0}, {"v7", 0}, {"0x10", 0},
        {"99999999999999999999", 2147483647},
    };
    for (const auto& [text, number] : cases)
        EXPECT_EQ(ParseReleaseNumber(text), number) << text;
}

}  // namespace
