// Fixtures shared by the About tests: a desktop of our own and a web server on loopback.
#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_env.h"

// A desktop of our own: a fake xdg-open first on PATH, associations in temporary
// XDG folders, and nothing of the machine's own.
class FakeDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without the folder this stops before the environment is touched; m_saved is then still
        // empty, so TearDown changes nothing.
        ASSERT_TRUE(m_dir.isValid());
        for (const char* name : {"PATH", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS",
                                 "XDG_CURRENT_DESKTOP"}) {
            const char* v = std::getenv(name);
            // Copies the value before setenv can replace it, and keeps an unset variable apart
            // from an empty one, so that TearDown can unset it again.
            m_saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        for (const char* sub : {"bin", "config", "data/applications", "none"})
            QDir().mkpath(QString::fromStdString(Path(sub)));
        // The system's folders stay on the path because the recorder scripts call mv.
        setenv("PATH", (Path("bin") + ":/usr/bin:/bin").c_str(), 1);
        setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);
        setenv("XDG_DATA_HOME", Path("data").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", Path("none").c_str(), 1);
        setenv("XDG_DATA_DIRS", Path("none").c_str(), 1);
        // A desktop's name can select an association file of its own, so none is given.
        unsetenv("XDG_CURRENT_DESKTOP");
    }

    void TearDown() override
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

    std::string Path(const std::string& rel) const { return m_dir.path().toStdString() + "/" + rel; }

    void Script(const std::string& rel, const std::string& body)
    {
        testenv::WriteFile(Path(rel), "#!/bin/sh\n" + body);
        // The script is started by name through PATH, which needs the execute bit.
        QFile::setPermissions(QString::fromStdString(Path(rel)), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                     QFileDevice::ExeOwner);
    }

    // A program that writes its arguments, each ended by a NUL, to the file and exits with the status.
    void Recorder(const std::string& rel, const std::string& out, int status)
    {
        // Writes to a .part file and renames it when complete, so Recorded, which waits for the
        // final name, cannot read half a list. The exit status comes last, so an opener that
        // reports failure has still recorded its arguments.
        Script(rel, "printf '%s\\0' \"$@\" > '" + Path(out) + ".part' && mv '" + Path(out) + ".part' '" +
                        Path(out) + "'\nexit " + std::to_string(status) + "\n");
    }

    void FakeOpener(int status) { Recorder("bin/xdg-open", "opened", status); }

    // The id has to be the desktop file's name, since the association list refers to the file by
    // it.
    void Associate(const std::string& id, const std::string& exec)
    {
        testenv::WriteFile(Path("config/mimeapps.list"), "[Default Applications]\ntext/html=" + id + "\n");
        testenv::WriteFile(Path("data/applications/" + id),
                           "[Desktop Entry]\nType=Application\nName=Browser\nExec=" + exec + "\n");
    }

    // The arguments a recorder wrote, once it has written them.
    std::optional<std::vector<std::string>> Recorded(const std::string& out, int waitMs = 5000)
    {
        // Returns nullopt if the file has not appeared in time. The wait sleeps without running Qt
        // events, so it suits only a recorder that runs on its own.
        QDeadlineTimer deadline(waitMs);
        while (!QFile::exists(QString::fromStdString(Path(out)))) {
            if (deadline.hasExpired())
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::string bytes = testenv::ReadFile(Path(out));
        std::vector<std::string> args;
        std::size_t start = 0;
        // Each argument ends at its NUL, so empty ones are kept: a, NUL, NUL gives "a" and "".
        // Bytes after the last NUL are dropped.
        for (std::size_t nul; (nul = bytes.find('\0', start)) != std::string::npos; start = nul + 1)
            args.push_back(bytes.substr(start, nul - start));
        return args;
    }

    QTemporaryDir m_dir;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};


// Starts one server process for the whole suite and shares its address through s_host; each test
// only sets and clears the variable that leads the program there.
class UpdateServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The machine's proxy must not stand between the tests and loopback.
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(name);
        s_server = new QProcess;
        s_server->setProgram(WENDLOW_PYTHON);
        s_server->setArguments({WENDLOW_SOURCE_DIR "/tests/about/http_server.py"});
        // Passes the server's errors on to the test's own output and leaves its standard output
        // free for the line read below.
        s_server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        s_server->start();
        // Waits for a complete line, since the port could arrive in pieces; a timeout or the end
        // of the process also ends the wait.
        if (s_server->waitForStarted(10000))
            while (!s_server->canReadLine() && s_server->waitForReadyRead(10000)) {
            }
        // The server's first line is its port. If none came, s_host ends at the colon, which is
        // what SetUp looks for.
        s_host = "127.0.0.1:" + s_server->readLine().trimmed().toStdString();
    }

    static void TearDownTestSuite()
    {
        s_server->kill();
        // Waits for the process to end before its QProcess is deleted.
        s_server->waitForFinished(10000);
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(s_host, "127.0.0.1:") << "the test server did not start";
        setenv("WENDLOW_MAKER_URL", ("http://" + s_host).c_str(), 1);
    }
    void TearDown() override { unsetenv("WENDLOW_MAKER_URL"); }

    static std::string Url(const std::string& path) { return "http://" + s_host + path; }

    static inline QProcess* s_server = nullptr;
    static inline std::string s_host;
};
