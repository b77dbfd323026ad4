/*
 * Runs the certificate script on the first call, points OpenSSL's variables at the result and
 * hands back the same folder afterwards.
 */
#include "tests/support/test_certs.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <stdexcept>
#include <sys/wait.h>

#include "tests/support/spawn.h"
#include "tests/support/test_env.h"

namespace testenv {

const std::string& TestCertificates()
{
    // A throw leaves the static uninitialised, so the next call runs the script again.
    static const std::string dir = [] {
        std::string d = TempDir() + "/certs";
        int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        // The script sees only this PATH, not the test's environment.
        pid_t pid = SpawnChild({WENDLOW_TEST_DATA "/support/make_test_certs.sh", d}, {"PATH=/usr/bin:/bin"}, -1, quiet, 2);
        ::close(quiet);
        int status = -1;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error("make_test_certs.sh failed");
        ::setenv("SSL_CERT_FILE", (d + "/ca.pem").c_str(), 1);
        ::setenv("SSL_CERT_DIR", d.c_str(), 1);
        return d;
    }();
    return dir;
}

}  // namespace testenv
