#!/usr/bin/python3
"""A second start: with the resident program running (under a headless weston, our
StatusNotifierItem watcher as its host), `wendlow` is started again, many times.
Reports, as medians and worst cases, the second process's run time and the time from
its start to the composer's first paint (its first buffer committed, from weston's
protocol log), and checks there is one icon all along. Fails nothing.

Usage: dbus-run-session -- bench/second_start.py [build] [runs]"""

import datetime
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import desktop  # noqa: E402


def first_paint_after(log, start, title="New EMail"):
    """Wall-clock time of the first buffer committed to a surface titled so, whose
    window came after start; None when there is none yet."""
    surfaces, toplevels, wanted, attached = {}, {}, set(), set()
    log.flush()
    with open(log.name, errors="replace") as f:
        for line in f:
            m = re.match(r"\[(.{23})\]\[proto\] client (\S+) rq (.*)", line)
            if not m:
                continue
            when, client, rq = m.groups()
            if (g := re.match(r"xdg_wm_base@\d+\.get_xdg_surface\(new id xdg_surface@(\d+), wl_surface@(\d+)\)", rq)):
                surfaces[(client, g[1])] = g[2]
            elif (g := re.match(r"xdg_surface@(\d+)\.get_toplevel\(new id xdg_toplevel@(\d+)\)", rq)):
                toplevels[(client, g[2])] = surfaces.get((client, g[1]))
            elif (g := re.match(r'xdg_toplevel@(\d+)\.set_title\("(.*)"\)', rq)) and g[2] == title:
                stamp = datetime.datetime.strptime(when, "%Y-%m-%d %H:%M:%S.%f").timestamp()
                if stamp >= start - 0.001:
                    wanted.add((client, toplevels.get((client, g[1]))))
            elif (g := re.match(r"wl_surface@(\d+)\.attach\(wl_buffer@", rq)) and (client, g[1]) in wanted:
                attached.add((client, g[1]))
            elif (g := re.match(r"wl_surface@(\d+)\.commit\(\)", rq)) and (client, g[1]) in attached:
                return datetime.datetime.strptime(when, "%Y-%m-%d %H:%M:%S.%f").timestamp()
    return None


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    program = os.path.join(build, "app/wendlow")
    folder = tempfile.mkdtemp(prefix="wendlow-bench-")
    desktop.start_accessibility_bus()
    paint, process, icons = [], [], set()
    with desktop.Weston() as wl:
        watcher = desktop.Watcher(build, folder)
        env = dict(wl.env(), **desktop.profile_home(folder), QT_IM_MODULE="compose")
        resident = subprocess.Popen([program], env=env)
        try:
            desktop.wait_for(watcher.items)
            for _ in range(runs):
                start = time.time()
                status = subprocess.run([program], env=env).returncode
                process.append(time.time() - start)
                if status != 0:
                    raise RuntimeError("the second start ended with %d" % status)
                painted = desktop.wait_for(lambda: first_paint_after(wl.log, start))
                if not painted:
                    raise RuntimeError("no composer came")
                paint.append(painted - start)
                icons.add(len(watcher.items()))
                composer = desktop.windows(desktop.application(), name="New EMail")[0]
                desktop.press([c for c in desktop.descendants(composer) if c.name == "Close"][0])
                desktop.wait_for(lambda: wl.toplevels() == [])
        finally:
            resident.terminate()
            resident.wait(10)
            watcher.stop()
    ms = lambda values: "median %.1f ms, worst %.1f ms" % (statistics.median(values) * 1000, max(values) * 1000)
    print("second start, %d runs: to the composer's first paint %s; the second process %s; icons held: %s"
          % (runs, ms(paint), ms(process), sorted(icons)))


if __name__ == "__main__":
    main()
