#!/usr/bin/python3
"""Runs a command on a terminal of its own, types ANSWER once QUESTION has shown, and
ends with the command's status after printing what the terminal showed.

Usage: answer_on_terminal.py QUESTION ANSWER COMMAND...
"""
import os
import pty
import select
import signal
import sys
import time

question, answer, argv = sys.argv[1].encode(), sys.argv[2].encode(), sys.argv[3:]
pid, fd = pty.fork()
if pid == 0:
    os.execvp(argv[0], argv)

shown = b""
answered = False
deadline = time.monotonic() + 60
while True:
    left = deadline - time.monotonic()
    if left <= 0:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        sys.stdout.write(shown.decode(errors="replace"))
        sys.exit("answer_on_terminal: no end within 60 s")
    ready, _, _ = select.select([fd], [], [], left)
    if not ready:
        continue
    try:
        data = os.read(fd, 4096)
    except OSError:  # EIO: the command has closed its terminal
        break
    if not data:
        break
    shown += data
    if not answered and question in shown:
        os.write(fd, answer + b"\n")
        answered = True
_, status = os.waitpid(pid, 0)
sys.stdout.write(shown.decode(errors="replace"))
if not answered:
    sys.exit("answer_on_terminal: the question never came")
sys.exit(os.waitstatus_to_exitcode(status))
