// The update check's wait, as the About box runs it: the progress dialog plays its
// clip while the check waits for a server that never answers. Reports how often the
// user-interface thread woke up (voluntary context switches) per second of the
// wait, next to the clip's frames; offscreen, no display needed. Reports only.
// Run: build/bench/update_check_bench [milliseconds]
#include <QApplication>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "about/update_check_dlg.h"
#include "about/update_fetch.h"
#include "platform/animate.h"
#include "platform/winapp.h"
#include "res/register.h"

namespace {

long ThreadWakeups()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_nvcsw;
}

// Accepts connections on loopback and keeps them open without a word.
int SilentServer(int* port)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(s, 4) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return -1;
    *port = ntohs(a.sin_port);
    std::thread([s] {
        for (;;)
            if (accept(s, nullptr, nullptr) < 0)
                return;
    }).detach();
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    int waitMs = argc > 1 ? std::atoi(argv[1]) : 3000;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication qapp(argc, argv);
    RegisterWendlowResources();
    platform::InitGui();
    CWinApp app;
    int port = 0;
    if (SilentServer(&port) < 0) {
        std::perror("server");
        return 1;
    }

    auto* dlg = new CUpdateCheckDlg;
    if (!dlg->Create(IDD_UPDATE_CHECK) || !dlg->m_animate.Open(IDR_CHECK_CLIP) ||
        !dlg->m_animate.Play(0, static_cast<UINT>(-1), static_cast<UINT>(-1))) {
        std::fprintf(stderr, "no progress dialog\n");
        return 1;
    }
    QCoreApplication::processEvents();
    std::string host = "127.0.0.1:" + std::to_string(port);
    setenv("WENDLOW_MAKER_URL", ("http://" + host).c_str(), 1);

    int frameBefore = platform::AnimationCurrentFrame(&dlg->m_animate);
    long before = ThreadWakeups();
    auto start = std::chrono::steady_clock::now();
    ReleaseCheck check = FetchRelease(host, "/wendlow.ver", waitMs);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long wakeups = ThreadWakeups() - before;
    int frameAfter = platform::AnimationCurrentFrame(&dlg->m_animate);

    std::printf("update check against a silent server: waited %.2f s (release %d), "
                "UI thread wake-ups %.1f/s, clip frame %d -> %d\n",
                took, check.nRelease, wakeups / took, frameBefore, frameAfter);
    dlg->m_animate.Stop();
    dlg->DestroyWindow();
    return 0;
}
