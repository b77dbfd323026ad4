/*
 * Runs a private Postfix from a throwaway folder under /tmp. The constructor makes the folder,
 * writes the configuration, starts Postfix and waits until its port accepts connections; the
 * destructor stops it and deletes the folder. Both go through Postfix(), which runs one command of
 * the postfix program to its end. Failures after the first check are left in m_error rather than
 * thrown, so the destructor still runs and cleans up.
 */
#include "tests/support/postfix.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/loopback_server.h"
#include "tests/support/outside_program.h"
#include "tests/support/spawn.h"
#include "tests/support/test_env.h"

namespace e2e {
namespace {

// The services a relay needs, none in a chroot (the folder is not one).
const char* const MASTER_CF = "pickup    unix  n - n 60    1 pickup\n"
                              "cleanup   unix  n - n -     0 cleanup\n"
                              "qmgr      unix  n - n 300   1 qmgr\n"
                              "tlsmgr    unix  - - n 1000? 1 tlsmgr\n"
                              "rewrite   unix  - - n -     - trivial-rewrite\n"
                              "bounce    unix  - - n -     0 bounce\n"
                              "defer     unix  - - n -     0 bounce\n"
                              "trace     unix  - - n -     0 bounce\n"
                              "verify    unix  - - n -     1 verify\n"
                              "flush     unix  n - n 1000? 0 flush\n"
                              "proxymap  unix  - - n -     - proxymap\n"
                              "smtp      unix  - - n -     - smtp\n"
                              "relay     unix  - - n -     - smtp\n"
                              "showq     unix  n - n -     - showq\n"
                              "error     unix  - - n -     - error\n"
                              "retry     unix  - - n -     - error\n"
                              "discard   unix  - - n -     - discard\n"
                              "anvil     unix  - - n -     1 anvil\n"
                              "scache    unix  - - n -     1 scache\n"
                              "postlog   unix-dgram n - n - 1 postlogd\n";

}  // namespace

// Each early return leaves m_port at 0, which is how a caller sees that the start failed.
PostfixRelay::PostfixRelay(int relayPort, const std::string& extraMainCf,
                           const std::map<std::string, std::string>& etcFiles)
{
    // Before anything is made that would need undoing.
    testenv::RequireProgram("/usr/sbin/postfix");
    // Postfix's own user must reach the queue, so not under the test's private folder.
    char tmpl[] = "/tmp/wendlow-postfix-XXXXXX";
    if (!::mkdtemp(tmpl)) {
        m_error = "mkdtemp failed";
        return;
    }
    // From here on the destructor has something to remove; until now an empty m_folder told it to
    // do nothing.
    m_folder = tmpl;
    ::chmod(tmpl, 0755);
    // mkdtemp makes the folder for its owner only, hence the wider mode above; these three are the
    // paths main.cf and "-c" point to.
    for (const char* d : {"/etc", "/spool", "/data"})
        std::filesystem::create_directories(m_folder + d);
    const passwd* owner = ::getpwnam("postfix");
    // Postfix's daemons write to data_directory as the postfix user, so it must own it. Giving a
    // folder to another user takes root, which is why one message covers both causes.
    if (!owner || ::chown((m_folder + "/data").c_str(), owner->pw_uid, owner->pw_gid) != 0) {
        m_error = "no postfix user, or not root";
        return;
    }
    int port = testenv::FreeLoopbackPort();
    // No DNS anywhere: fixed names, the relay as an address in brackets. Clients are
    // not "local", so Postfix adds no header (no Message-ID) on the sender's behalf.
    testenv::WriteFile(m_folder + "/etc/main.cf",
                       "compatibility_level = 3.6\n"
                       "queue_directory = " + m_folder + "/spool\n"
                       "data_directory = " + m_folder + "/data\n"
                       "maillog_file = " + m_folder + "/maillog\n"
                       "maillog_file_prefixes = " + m_folder + "\n"
                       "inet_interfaces = 127.0.0.1\n"
                       "inet_protocols = ipv4\n"
                       "myhostname = postfix.wendlow.test\n"
                       "mydomain = wendlow.test\n"
                       "mydestination =\n"
                       "mynetworks = 127.0.0.0/8\n"
                       "relayhost = [127.0.0.1]:" + std::to_string(relayPort) + "\n"
                       "smtp_dns_support_level = disabled\n"
                       "smtpd_peername_lookup = no\n"
                       "local_header_rewrite_clients =\n"
                       "alias_maps =\n"
                       "alias_database =\n"
                       "smtputf8_enable = no\n" + extraMainCf);
    testenv::WriteFile(m_folder + "/etc/master.cf",
                       "127.0.0.1:" + std::to_string(port) + " inet n - n - - smtpd\n" + MASTER_CF);
    for (const auto& [name, text] : etcFiles) {
        std::filesystem::path path = m_folder + "/etc/" + name;
        // A name may hold a folder: "sasl/smtpd.conf" needs etc/sasl to exist first.
        std::filesystem::create_directories(path.parent_path());
        testenv::WriteFile(path.string(), text);
    }
    if (!Postfix("start")) {
        m_error = "postfix start failed:\n" + Log();
        return;
    }
    // A successful "start" says only that the command ended well, not that the port is open. Each
    // probe connects and closes without speaking SMTP.
    if (!testenv::WaitUntil([&] { return testenv::Answers(port); }, std::chrono::seconds(30))) {
        m_error = "postfix does not answer:\n" + Log();
        return;
    }
    // Set last, so that a port other than 0 means Postfix has answered.
    m_port = port;
}

PostfixRelay::~PostfixRelay()
{
    if (m_folder.empty())
        return;
    // The master's pid, to wait until it has gone.
    std::string pidText;
    // Read before the stop, while the file still belongs to the running master. After a failed
    // start there may be none; the text is then empty, atoi gives 0 and the wait is skipped.
    if (std::filesystem::exists(m_folder + "/spool/pid/master.pid"))
        pidText = testenv::ReadFile(m_folder + "/spool/pid/master.pid");
    Postfix("stop");
    // The master is not a child of this process, so waitpid cannot be used; signal 0 only asks
    // whether the pid exists, and ESRCH says it has gone. The folder is deleted after that, not
    // under a running daemon.
    if (pid_t pid = static_cast<pid_t>(std::atoi(pidText.c_str())); pid > 0)
        testenv::WaitUntil([pid] { return ::kill(pid, 0) != 0 && errno == ESRCH; }, std::chrono::seconds(10));
    // With an error_code, remove_all reports a failed deletion instead of throwing, which would
    // end the test program from a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

// Blocks until the command ends; true only for a normal exit with status 0.
bool PostfixRelay::Postfix(const char* command)
{
    // Its output into the folder: the master it starts keeps no pipe of ours open.
    int log = ::open((m_folder + "/postfix.out").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    pid_t pid = testenv::SpawnChild({"/usr/sbin/postfix", "-c", m_folder + "/etc", command}, {"PATH=/usr/sbin:/usr/bin:/bin"},
                                    -1, log, log);
    ::close(log);
    int status = 0;
    // The pid is checked first because waitpid(-1) would collect some other child of the test.
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The command's own output comes first, then the mail log. A file not yet made is skipped, so this
// also works after a start that failed early.
std::string PostfixRelay::Log() const
{
    std::string text;
    for (const char* name : {"/postfix.out", "/maillog"})
        if (std::filesystem::exists(m_folder + name))
            text += testenv::ReadFile(m_folder + name);
    return text;
}

}  // namespace e2e
