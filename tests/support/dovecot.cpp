/*
 * Runs one Dovecot instance for a test: a temporary folder with a password file and a
 * configuration, and a child process started on them. The constructor does all the work and blocks
 * until the port answers; a failure it detects after the program checks goes to m_error and leaves
 * m_port at 0, so callers look at Port() before they connect. Whether the test runs as root
 * decides which user owns the mail. The destructor stops the process before it deletes the folder.
 */
#include "tests/support/dovecot.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/loopback_server.h"
#include "tests/support/outside_program.h"
#include "tests/support/spawn.h"
#include "tests/support/test_env.h"

namespace e2e {

DovecotSubmission::DovecotSubmission(int relayPort, const std::string& certs, const std::string& user,
                                     const std::string& password)
{
    // Both checks come before anything is made: the destructor does not run for an object whose
    // constructor threw.
    testenv::RequireProgram("/usr/sbin/dovecot");
    testenv::RequireProgram("/usr/lib/dovecot/submission");
    // Dovecot's own users (run as root) must reach the folder, so not under the test's.
    char tmpl[] = "/tmp/wendlow-dovecot-XXXXXX";
    if (!::mkdtemp(tmpl)) {
        m_error = "mkdtemp failed";
        return;
    }
    // mkdtemp has put the real name into tmpl. It makes the folder with mode 0700, hence the
    // chmod.
    m_folder = tmpl;
    ::chmod(tmpl, 0755);
    for (const char* d : {"/state", "/mail"})
        std::filesystem::create_directories(m_folder + d);
    testenv::WriteFile(m_folder + "/passwd", user + ":{PLAIN}" + password + "\n");
    ::chmod((m_folder + "/passwd").c_str(), 0644);

    // Whose the mail session is: nobody's under root (Dovecot refuses uid 0 for it),
    // else the test's own user, whom the whole instance then runs as.
    std::string users;
    std::string chroot;  // only root may change its root
    std::string owner = "uid=nobody gid=nogroup";
    if (::geteuid() != 0) {
        // The default_internal settings take names, not numbers, so an id without an entry ends
        // the setup.
        const passwd* me = ::getpwuid(::geteuid());
        const group* mine = ::getgrgid(::getegid());
        if (!me || !mine) {
            m_error = "the test's user or group has no name";
            return;
        }
        users = std::string("default_internal_user = ") + me->pw_name + "\ndefault_internal_group = " + mine->gr_name +
                "\ndefault_login_user = " + me->pw_name + "\nfirst_valid_uid = " + std::to_string(me->pw_uid) +
                "\nfirst_valid_gid = " + std::to_string(mine->gr_gid) + "\n";
        owner = "uid=" + std::to_string(me->pw_uid) + " gid=" + std::to_string(mine->gr_gid);
        chroot = "  chroot =\n";
    } else if (::chown((m_folder + "/mail").c_str(), 65534, 65534) != 0) {
        m_error = "the mail folder cannot be given to nobody";
        return;
    }
    // Dovecot reads its port from the configuration, so one is picked before the file is written;
    // it reaches m_port only after the server has answered.
    const int port = testenv::FreeLoopbackPort();
    // No DNS anywhere: fixed names, the relay as an address.
    testenv::WriteFile(m_folder + "/dovecot.conf",
                       "base_dir = " + m_folder + "/run\n"
                       "state_dir = " + m_folder + "/state\n"
                       "log_path = " + m_folder + "/dovecot.log\n"
                       "protocols = submission\n"
                       "listen = 127.0.0.1\n"
                       "hostname = dovecot.wendlow.test\n" + users +
                       "ssl = yes\n"
                       "ssl_cert = <" + certs + "/server.pem\n"
                       "ssl_key = <" + certs + "/server.key\n"
                       "auth_mechanisms = plain login\n"
                       "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " + m_folder +
                       "/passwd\n}\n"
                       "userdb {\n  driver = static\n  args = " + owner + " home=" + m_folder + "/mail\n}\n"
                       "mail_location = maildir:" + m_folder + "/mail\n"
                       "submission_relay_host = 127.0.0.1\n"
                       "submission_relay_port = " + std::to_string(relayPort) + "\n"
                       "service submission-login {\n"
                       "  inet_listener submission {\n    address = 127.0.0.1\n    port = " + std::to_string(port) +
                       "\n  }\n" + chroot + "}\n" +
                       (chroot.empty() ? "" : "service anvil {\n" + chroot + "}\n"));
    // In the foreground, as a child of the test: its end is the test's to wait for.
    int log = ::open((m_folder + "/dovecot.out").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    m_pid = testenv::SpawnChild({"/usr/sbin/dovecot", "-F", "-c", m_folder + "/dovecot.conf"},
                                {"PATH=/usr/sbin:/usr/bin:/bin"}, -1, log, log);
    ::close(log);
    if (m_pid <= 0) {
        m_error = "dovecot cannot be started";
        return;
    }
    bool ended = false;
    // Also true when the child has exited, so a refused configuration ends the wait at once and
    // not after 30 seconds.
    auto up = [&] { return (ended = ::waitpid(m_pid, nullptr, WNOHANG) == m_pid) || testenv::Answers(port); };
    if (!testenv::WaitUntil(up, std::chrono::seconds(30)) || ended) {
        // waitpid has reaped the child and its number may be used again, so the destructor must
        // not signal it. After a mere timeout m_pid stays and the destructor ends the process.
        if (ended)
            m_pid = -1;
        m_error = "dovecot does not answer:\n" + Log();
        return;
    }
    m_port = port;
}

// Waiting for the master comes before the removal, since a running service could still write into
// the folder.
DovecotSubmission::~DovecotSubmission()
{
    if (m_pid > 0) {
        // The master ends its services, then itself.
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (!m_folder.empty()) {
        // With an error_code remove_all reports failures there; an exception leaving a destructor
        // would end the test program.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
}

std::string DovecotSubmission::Log() const
{
    std::string text;
    // Dovecot may fail before it opens its own log, so a file that is not there is skipped.
    for (const char* name : {"/dovecot.out", "/dovecot.log"})
        if (std::filesystem::exists(m_folder + name))
            text += testenv::ReadFile(m_folder + name);
    return text;
}

}  // namespace e2e
