// The resident program next to a minimal Qt tray program built the same way: time
// from start to the icon docked in a real tray host, resident memory once idle, and
// wake-ups (context switches) in 10 s of idling. Reports only.
// Run: tests/e2e/xsession.sh build/bench/tray_bench [runs [OTHER-WENDLOW ...]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/support/test_env.h"

namespace testenv {
void InitTempHome(const std::string& dir);
}

using namespace e2e;

namespace {

long StatusField(pid_t pid, const std::string& task, const char* field)
{
    std::ifstream f("/proc/" + std::to_string(pid) + task + "/status");
    for (std::string line; std::getline(f, line);)
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(line.find(':') + 1));
    return 0;
}

// Context switches of all the process's threads.
long Switches(pid_t pid)
{
    long n = 0;
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& t : std::filesystem::directory_iterator(dir)) {
        std::string task = "/task/" + t.path().filename().string();
        n += StatusField(pid, task, "voluntary_ctxt_switches") + StatusField(pid, task, "nonvoluntary_ctxt_switches");
    }
    return n;
}

struct Figures {
    std::vector<double> dockMs;
    std::vector<long> rssKiB;
    long wakeups = -1;
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Docked, seen within about a millisecond: the tests' 20 ms polling would turn a start
// just over 20 ms into one of 40 ms.
bool WaitDocked(Screen& screen, const std::string& instance, int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (screen.DockedIcons(instance).empty()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

struct Program {
    std::string name;  // WM_CLASS instance
    std::string path;
    Figures fig;
};

// The programs in turn, run by run, so that a slower spell of the machine falls on both.
void Measure(std::vector<Program>& programs, int runs)
{
    Screen screen;
    for (int i = 0; i < runs; ++i) {
        for (Program& prog : programs) {
            auto start = std::chrono::steady_clock::now();
            Process p({prog.path});
            if (!WaitDocked(screen, prog.name, 20000)) {
                std::printf("%s did not dock\n", prog.path.c_str());
                continue;
            }
            prog.fig.dockMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            // Idle: the start is over once it has settled.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            prog.fig.rssKiB.push_back(StatusField(p.Pid(), "", "VmRSS"));
            if (i == 0) {
                long before = Switches(p.Pid());
                std::this_thread::sleep_for(std::chrono::seconds(10));
                prog.fig.wakeups = Switches(p.Pid()) - before;
            }
        }
    }
}

void Report(const char* name, const Figures& f)
{
    std::vector<double> rss(f.rssKiB.begin(), f.rssKiB.end());
    std::printf("%s\n  start to docked: median %6.1f ms, best %6.1f ms, worst %6.1f ms | idle RSS: median %6.1f MB | wake-ups in 10 s idle: %ld\n",
                name, Median(f.dockMs), f.dockMs.empty() ? 0 : *std::min_element(f.dockMs.begin(), f.dockMs.end()),
                f.dockMs.empty() ? 0 : *std::max_element(f.dockMs.begin(), f.dockMs.end()),
                Median(rss) / 1024.0, f.wakeups);
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = argc > 1 ? std::atoi(argv[1]) : 7;
    std::string tmp = std::filesystem::temp_directory_path() / ("wendlow-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(tmp + "/config/Corvane");
    testenv::InitTempHome(tmp);
    setenv("HOME", tmp.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (tmp + "/config").c_str(), 1);
    WriteOptions("POS=smtp.example.org");

    TrayHost tray;
    if (!tray.Start()) {
        std::printf("trayer did not start\n");
        return 0;
    }
    std::string dir = std::filesystem::path(argv[0]).parent_path();
    std::vector<Program> programs = {{"min_tray", dir + "/min_tray", {}}, {"wendlow", dir + "/../app/wendlow", {}}};
    // Other builds of the program, to compare with.
    for (int i = 2; i < argc; ++i)
        programs.push_back({"wendlow", argv[i], {}});
    Measure(programs, runs);
    const Figures& mini = programs[0].fig;
    for (const Program& prog : programs) {
        const Figures& f = prog.fig;
        Report(prog.path.c_str(), f);
        if (&prog == &programs[0] || f.rssKiB.empty() || mini.rssKiB.empty())
            continue;
        std::vector<double> a(mini.rssKiB.begin(), mini.rssKiB.end()), b(f.rssKiB.begin(), f.rssKiB.end());
        std::vector<double> ratios;
        for (std::size_t i = 0; i < std::min(mini.dockMs.size(), f.dockMs.size()); ++i)
            ratios.push_back(f.dockMs[i] / mini.dockMs[i]);
        std::printf("  against min_tray: RSS %.2f x (bar 1.1), start to docked %.2f x (median of the runs' ratios; bar 1.2)\n",
                    Median(b) / Median(a), Median(ratios));
    }
    std::filesystem::remove_all(tmp);
    return 0;
}
