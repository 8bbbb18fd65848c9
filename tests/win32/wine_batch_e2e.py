#!/usr/bin/env python3
"""zovur.exe load, osupdate and run under wine against zarn-sim.exe on TCP: one
process per line (the program starts itself for each), the same output and
exit statuses as on Linux, and Ctrl-C in the console stopping every line.

Checks: files stored byte-identical on every controller with one JSON
object per line and the summary; a controller that never answers fails
alone (3); a line that cannot be opened sends nothing anywhere (1); --check
sends nothing; osupdate with --type; a plain result line; a script on two
lines with its output and values, and run --check; Ctrl-C in a
console (tmux) while the bars show, every line cancelled, status 130.
Usage: wine_batch_e2e.py BUILD_DIR WINEPREFIX
"""
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile

BUILD = os.path.abspath(sys.argv[1])
BASE_PREFIX = os.path.abspath(sys.argv[2])
TIMEOUT = 60


sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_e2e import Failure, wait_for as wait_within  # noqa: E402


def wait_for(what, predicate, timeout=TIMEOUT):
    # A batch run takes longer than a screen's answer: the longer default.
    return wait_within(what, predicate, timeout)


def copy_if_there(source, target):
    # The base prefix is in use by the other tests: its wine server may
    # replace a file (the registry) while it is copied.
    try:
        shutil.copy2(source, target)
    except FileNotFoundError:
        pass


class Session:
    def __init__(self):
        self.work = tempfile.mkdtemp(prefix="zovur-wine-batch-")
        # A wine prefix of the test's own, whose wine server the test stops.
        self.prefix = os.path.join(self.work, "prefix")
        shutil.copytree(BASE_PREFIX, self.prefix, symlinks=True, copy_function=copy_if_there)
        self.env = dict(os.environ, WINEPREFIX=self.prefix, WINEDEBUG="-all")
        self.socket_path = os.path.join(self.work, "tmux.sock")
        self.sims = []
        self.tmux_started = False

    def sim(self, name, *options):
        """zarn-sim.exe on a free loopback port; returns its LINE."""
        sim = subprocess.Popen(["wine", os.path.join(BUILD, "zarn-sim.exe"), "--tcp", "0", "--disk",
                                self.disk(name)] + list(options),
                               env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.sims.append(sim)
        line = sim.stdout.readline()
        if not line.startswith("tcp: 127.0.0.1:"):
            raise Failure("zarn-sim.exe did not start: " + line + sim.stderr.read())
        return "tcp:127.0.0.1:" + line.strip().rsplit(":", 1)[1]

    def disk(self, name):
        return os.path.join(self.work, name)

    def stored(self, disk, name):
        path = os.path.join(self.disk(disk), name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def zovur(self, *args):
        done = subprocess.run(["wine", os.path.join(BUILD, "zovur.exe")] + list(args), cwd=self.work,
                              env=self.env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=TIMEOUT)
        return done.returncode, done.stdout.replace("\r\n", "\n"), done.stderr.replace("\r\n", "\n")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket_path, "-f", "/dev/null", *args],
                              check=True, capture_output=True, text=True).stdout

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "e2e")

    def close(self):
        if self.tmux_started:
            subprocess.run(["tmux", "-S", self.socket_path, "kill-server"], capture_output=True)
        for sim in self.sims:
            sim.kill()
            sim.wait()
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True)
        subprocess.run(["wineserver", "-w"], env=self.env, capture_output=True)
        shutil.rmtree(self.work, ignore_errors=True)


def objects(out):
    """The JSON objects of an output, and its summary."""
    rows = [json.loads(row) for row in out.splitlines() if row.startswith("{")]
    if not rows or "summary" not in rows[-1]:
        raise Failure("no summary at the end of:\n" + out)
    return {(r["line"], r["file"]): r for r in rows[:-1]}, rows[-1]["summary"]


def expect(what, condition, detail=""):
    if not condition:
        raise Failure(what + ("\n" + detail if detail else ""))


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def run(s):
    dice = random.Random(28)
    prog = bytes(dice.randrange(256) for _ in range(5000))
    data = bytes(dice.randrange(256) for _ in range(300))
    image = bytes(dice.randrange(256) for _ in range(1200))
    big = bytes(dice.randrange(256) for _ in range(60000))
    write(os.path.join(s.work, "PROG.EXE"), prog)
    os.makedirs(os.path.join(s.work, "lib"))
    write(os.path.join(s.work, "lib", "DATA.BIN"), data)
    write(os.path.join(s.work, "new.img"), image)
    write(os.path.join(s.work, "BIG.BIN"), big)
    a, b = s.sim("da"), s.sim("db")

    status, out, err = s.zovur("load", "--json", "--baud", "115200", "--line", a, "--line", b, "--line",
                               "sim-instant:dc", "PROG.EXE", "lib\\DATA.BIN")
    expect("load into three lines: status 0", status == 0, out + err)
    rows, summary = objects(out)
    for line, disk in ((a, "da"), (b, "db"), ("sim-instant:dc", "dc")):
        expect(line + " PROG.EXE ok", rows[(line, "PROG.EXE")]["result"] == "ok", out)
        expect(line + " 20 blocks", rows[(line, "PROG.EXE")]["blocks"] == 20, out)
        expect(disk + " PROG.EXE byte-identical", s.stored(disk, "PROG.EXE") == prog)
        expect(disk + " DATA.BIN byte-identical", s.stored(disk, "DATA.BIN") == data)
    expect("the summary", summary["lines"] == 3 and summary["ok"] == 3 and summary["bytes"] == 3 * 5300, out)
    print("load into three lines, one process each: ok")

    silent = s.sim("ds", "--silent")
    status, out, err = s.zovur("load", "--json", "--timeout", "0.5", "--line", a, "--line", silent, "PROG.EXE")
    expect("a silent controller: status 3", status == 3, out + err)
    rows, summary = objects(out)
    expect("the silent line's reason", rows[(silent, "PROG.EXE")]["reason"] == "no '!' from the loader within 0.5 s",
           out)
    expect("the other line ok", rows[(a, "PROG.EXE")]["result"] == "ok", out)
    expect("the summary counts one failed", summary["failed"] == 1 and summary["ok"] == 1, out)
    print("a controller that never answers fails alone: ok")

    status, out, err = s.zovur("load", "--line", "sim-instant:dn", "--line", "tcp:127.0.0.1:1", "PROG.EXE")
    expect("a line that cannot be opened: status 1", status == 1, out + err)
    expect("its message", "zovur: tcp:127.0.0.1:1: connection refused" in err, err)
    expect("nothing sent on the other line", s.stored("dn", "PROG.EXE") is None)
    print("a line that cannot be opened sends nothing anywhere: ok")

    status, out, err = s.zovur("load", "--check", "--json", "--line", a, "--line", "sim-instant:dk", "--run", "1",
                               "PROG.EXE")
    expect("--check: status 0", status == 0, out + err)
    rows, summary = objects(out)
    expect("--check says what would go", rows[(a, "PROG.EXE")]["would_send"].endswith(
        "send PROG.EXE: the file info block and 20 data blocks (5000 bytes), then type \"PROG.EXE 1\\r\""), out)
    expect("--check sends nothing", s.stored("dk", "PROG.EXE") is None and summary["check"])
    print("--check sends nothing and says what would go: ok")

    status, out, err = s.zovur("osupdate", "--line", b, "--type", "osupdate\\r", "new.img")
    expect("osupdate: status 0", status == 0, out + err)
    expect("the plain result line", out.startswith(b + "  new.img  ok  1200 bytes  5 blocks  0 NAKs  "), out)
    wait_for("the stored image", lambda: s.stored("db", "main.img") == image, 10)
    print("osupdate with --type: ok")

    write(os.path.join(s.work, "hello.lua"),
          b'send("\\r")\nexpect("zarn> ")\nprint("hello from " .. LINE)\nresult{ n = tonumber(arg[1]) }\n')
    status, out, err = s.zovur("run", "hello.lua", "--json", "--line", a, "--line", b, "--", "7")
    expect("run on two lines: status 0", status == 0, out + err)
    runs = [json.loads(row) for row in out.splitlines() if row.startswith("{")]
    for line in (a, b):
        run = [r for r in runs if r.get("line") == line]
        expect(line + " ran the script", run and run[0]["output"] == ["hello from " + line] and
               run[0]["values"] == {"n": 7}, out)
    expect("the run's summary", runs[-1]["summary"]["ok"] == 2, out)
    status, out, err = s.zovur("run", "hello.lua", "--check", "--line", a)
    expect("run --check: status 0", status == 0 and "ok  check: at 57600 8N1, run hello.lua" in out, out + err)
    print("run a script on two lines, and --check: ok")

    # Ctrl-C in a console while the bars show: every line stops.
    slow = s.sim("dp", "--paced", "--baud", "9600")
    command = "wine {} load --baud 9600 --line {} --line sim:dq BIG.BIN; echo STATUS $?; exec sleep 60".format(
        os.path.join(BUILD, "zovur.exe"), slow)
    s.tmux("new-session", "-d", "-s", "e2e", "-x", "100", "-y", "25", "-c", s.work,
           "-e", "WINEPREFIX=" + s.prefix, "-e", "WINEDEBUG=-all", command)
    s.tmux_started = True
    wait_for("a bar per line", lambda: s.screen().count("BIG.BIN  [#") == 2 and " left" in s.screen())
    s.tmux("send-keys", "-t", "e2e", "C-c")
    wait_for("the status", lambda: "STATUS" in s.screen())
    screen = s.screen()
    expect("status 130", "STATUS 130" in screen, screen)
    for line in (slow, "sim:dq"):
        expect(line + " cancelled", "\n" + line + "  BIG.BIN  cancelled  " in screen and "stopped by Ctrl-C" in screen,
               screen)
    expect("the bars were drawn over, not scrolled", screen.count("BIG.BIN  [") == 2, screen)
    print("Ctrl-C stops every line: ok")


def main():
    for tool in ("wine", "wineserver", "tmux"):
        if not shutil.which(tool):
            raise Failure(tool + " is not installed (packages wine, wine64, tmux)")
    s = Session()
    try:
        run(s)
    finally:
        s.close()


if __name__ == "__main__":
    try:
        main()
    except Failure as e:
        print("FAILED:", e)
        sys.exit(1)
    print("wine batch commands: all passed")
