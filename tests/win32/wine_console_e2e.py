#!/usr/bin/env python3
"""zovur.exe's console layout under wine, in a tmux pane: the rules of the
terminal host. At 80x24 the screen shows with one row left out and the
arrow in the last cell (not a notice), a host command's marker on the last
row; grown to 100x30 the whole screen shows below the rows kept for the
history, the host row under it and the times beside the rows; after Alt+X
nothing of the screen stays on the console. Usage: wine_console_e2e.py
BUILD_DIR WINEPREFIX
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_e2e import BUILD, Failure, Session, wait_for  # noqa: E402

KEY_HINTS = "ALT_1/2:COM1/2 ALT_C:Setup F1:Help ALT_X:Quit"


def rows(s):
    return s.screen().split("\n")


def run(s):
    command = "wine {} --com1 sim-instant --com2 none; echo zovur-ended; exec sleep 60".format(
        os.path.join(BUILD, "zovur.exe"))
    s.tmux("new-session", "-d", "-s", "e2e", "-x", "80", "-y", "24", "-c", s.work,
           "-e", "WINEPREFIX=" + s.prefix, "-e", "WINEDEBUG=-all", command)
    s.tmux_started = True

    # 80x24: the key hints on the console's last row, the arrow after the
    # status line, the controller's prompt; no notice.
    wait_for("the screen at 80x24", lambda: len(rows(s)) >= 24 and rows(s)[23].startswith(KEY_HINTS))
    wait_for("the controller's prompt", lambda: "zarn>" in s.screen())
    last = rows(s)[23]
    if "needs" in s.screen() or not last.rstrip().endswith("\u2193"):
        raise Failure("80x24 does not show the screen with its arrow: " + repr(last))
    print("80x24 shows the screen, one row left out: ok")

    # A host command's marker on the last row, as on the terminal.
    s.keys("C-a", "!")
    wait_for("the BREAK marker", lambda: " COM1: no BREAK " in rows(s)[23])
    print("the marker on the last row: ok")

    # Grown to 100x30: four rows above for the history, the screen, the host
    # row below it; the times beside the rows.
    s.tmux("resize-window", "-t", "e2e", "-x", "100", "-y", "30")
    grow = subprocess.run(["wine", os.path.join(BUILD, "console_resize.exe"), "zovur.exe", "100", "30"],
                          env=s.env, capture_output=True, text=True)
    if grow.returncode != 0:
        raise Failure("console_resize failed: " + grow.stderr)
    wait_for("the whole screen below the rows above",
             lambda: len(rows(s)) >= 29 and rows(s)[28].startswith(KEY_HINTS) and "\u2193" not in rows(s)[28])
    s.keys("C-a", ":")
    clock = re.compile(r"^zarn> +\d\d:\d\d:\d\d\.\d{3}$")
    wait_for("the time beside the prompt", lambda: any(clock.match(r) for r in rows(s)))
    print("grown: the whole screen, the rows above and the times: ok")

    s.keys("M-x")
    wait_for("the program's end", lambda: "zovur-ended" in s.screen())
    left = [r for r in rows(s) if KEY_HINTS in r or "zarn>" in r]
    if left:
        raise Failure("the screen stayed on the console after Alt+X: " + repr(left))
    print("after Alt+X nothing of the screen stays: ok")


def main():
    s = Session()
    try:
        run(s)
    except Failure:
        if s.tmux_started:
            print("screen:\n" + s.screen())
        raise
    finally:
        s.close()


if __name__ == "__main__":
    try:
        main()
    except Failure as e:
        print("FAILED:", e)
        sys.exit(1)
    print("wine console layout: all passed")
