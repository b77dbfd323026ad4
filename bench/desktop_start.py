#!/usr/bin/python3
"""Start to icon on Wayland next to the same on X: the resident program from its
start until our StatusNotifierItem watcher holds its item, under a headless weston
and under Xvfb, in turns. Reports medians; fails nothing.

Usage: dbus-run-session -- bench/desktop_start.py [build] [runs]"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import desktop  # noqa: E402


def start_to_icon(build, env, watcher):
    start = time.monotonic()
    proc = subprocess.Popen([os.path.join(build, "app/wendlow")], env=env)
    while not watcher.items():
        if proc.poll() is not None or time.monotonic() - start > 20:
            raise RuntimeError("no icon (status %s)" % proc.poll())
        time.sleep(0.001)
    took = time.monotonic() - start
    proc.terminate()
    proc.wait(10)
    desktop.wait_for(lambda: not watcher.items())
    return took


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    folder = tempfile.mkdtemp(prefix="wendlow-bench-")
    home = desktop.profile_home(folder)
    home.pop("QT_LINUX_ACCESSIBILITY_ALWAYS_ON")
    watcher = desktop.Watcher(build, folder)
    times = {"wayland": [], "x": []}
    try:
        with desktop.Weston() as wl, desktop.Xvfb() as x:
            envs = {"wayland": dict(wl.env(), **home, QT_IM_MODULE="compose"), "x": dict(x.env(), **home, XDG_RUNTIME_DIR=folder)}
            for name, env in envs.items():
                start_to_icon(build, env, watcher)  # warms the caches, not counted
            for _ in range(runs):
                for name, env in envs.items():
                    times[name].append(start_to_icon(build, env, watcher))
    finally:
        watcher.stop()
    wl_ms, x_ms = (statistics.median(times[n]) * 1000 for n in ("wayland", "x"))
    print("start to icon, median of %d: Wayland (weston headless) %.1f ms, X (Xvfb) %.1f ms, ratio %.2f"
          % (runs, wl_ms, x_ms, wl_ms / x_ms))


if __name__ == "__main__":
    main()
