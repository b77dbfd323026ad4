"""Outside programs the Python tests start: one that is missing fails the test at once
with a message naming the Debian package (from packages.txt beside this file)."""
import os
import shutil
import subprocess

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "packages.txt")


def package_of(program):
    base = os.path.basename(program)
    found = ""
    with open(TABLE) as f:
        for line in f:
            words = line.split()
            if len(words) < 2 or words[0].startswith("#"):
                continue
            if words[0] == program:
                return words[1]
            if words[0] == base:
                found = words[1]
    return found


def require(*programs):
    for program in programs:
        if not shutil.which(program):
            raise RuntimeError("%s is not installed: install the Debian package %s (scripts/setup.sh does)"
                               % (program, package_of(program) or "that has it"))


def popen(argv, **kwargs):
    require(argv[0])
    return subprocess.Popen(argv, **kwargs)


def run(argv, **kwargs):
    require(argv[0])
    return subprocess.run(argv, **kwargs)
