/*
 * Keeps the test program's folder, reads and writes fixture files, and filters Qt's messages.
 * ExpectQtMessage registers a text in g_expected for its lifetime; QtMessageHandler looks each
 * message up there and fails the running test for an unlisted warning. Both work under g_mutex,
 * since Qt messages can come from other threads.
 */
#include "tests/support/test_env.h"

#include <QDir>
#include <QFile>
#include <QtGlobal>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/profile.h"

namespace testenv {
namespace {
std::string g_temp;
struct Expected {
    std::string text;
    int count = 0;
};
std::vector<Expected*> g_expected;
std::mutex g_mutex;
}  // namespace

// Must run before the path helpers are used: until then TempDir is empty and ConfigHome is
// "/config".
void InitTempHome(const std::string& dir) { g_temp = dir; }

std::string TempDir() { return g_temp; }
std::string ConfigHome() { return g_temp + "/config"; }

void ClearProfile()
{
    QFile::remove(QString::fromStdString(platform::profile::StorePath()));
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

std::string ReadFile(const std::string& path)
{
    // A missing file reads as an empty string.
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

ExpectQtMessage::ExpectQtMessage(std::string text) : m_text(std::move(text))
{
    std::lock_guard<std::mutex> l(g_mutex);
    g_expected.push_back(new Expected{m_text, 0});
}

ExpectQtMessage::~ExpectQtMessage()
{
    std::lock_guard<std::mutex> l(g_mutex);
    for (auto it = g_expected.begin(); it != g_expected.end(); ++it)
        if ((*it)->text == m_text) {
            delete *it;
            g_expected.erase(it);
            break;
        }
}

int ExpectQtMessage::Count() const
{
    std::lock_guard<std::mutex> l(g_mutex);
    for (auto* e : g_expected)
        if (e->text == m_text)
            return e->count;
    return 0;
}

// A Qt warning that no test expected fails the running test.
void QtMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    std::string text = msg.toStdString();
    {
        // The lock ends with this block, before the failure is reported. Expected texts are tried
        // before the type, so debug messages are counted too.
        std::lock_guard<std::mutex> l(g_mutex);
        for (auto* e : g_expected)
            if (text.find(e->text) != std::string::npos) {
                ++e->count;
                return;
            }
    }
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    ADD_FAILURE() << "unexpected Qt message: " << text;
}

std::string Joined(const std::vector<std::string>& parts)
{
    // {"a", "", "b"} gives "a||b", but an empty first part adds no bar.
    std::string s;
    for (const std::string& x : parts)
        s += (s.empty() ? "" : "|") + x;
    return s;
}

bool MatchesText(const std::string& actual, const std::string& expected)
{
    // "Failed..." accepts "Failed to open"; "..." alone accepts anything.
    if (expected.size() >= 3 && expected.compare(expected.size() - 3, 3, "...") == 0)
        return actual.rfind(expected.substr(0, expected.size() - 3), 0) == 0;
    return actual == expected;
}

}  // namespace testenv
