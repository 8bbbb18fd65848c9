#!/usr/bin/env python3
"""zovur.exe end to end under wine: the real program in a tmux pane, COM5 a
pty. The test plays the cable: what zovur.exe sends on the pty goes to
zarn-sim.exe (the simulated controller, on a loopback TCP port) and back.

Checks: the banner and the port's settings on the status line, typed keys
(Ctrl-C and the command prefix too) on the pty, a download stored
byte-identical, the host help, ALT_C's rate and stop bits on the pty, and
the settings saved at the end (DTR, RTS, parity and data bits cannot be seen on a pty;
their DCB values have unit tests). Usage: wine_e2e.py BUILD_DIR WINEPREFIX
"""
import os
import random
import shutil
import socket
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

BUILD = os.path.abspath(sys.argv[1])
BASE_PREFIX = os.path.abspath(sys.argv[2])
TIMEOUT = 20


class Failure(Exception):
    pass


def wait_for(what, predicate, timeout=TIMEOUT):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise Failure("timed out waiting for " + what)


class Cable(threading.Thread):
    """Relays bytes between the pty master and the simulator's socket, and
    keeps what the program sent."""

    def __init__(self, master, sock):
        super().__init__(daemon=True)
        self.master, self.sock = master, sock
        self.sent = bytearray()
        self.lock = threading.Lock()
        self.running = True

    def run(self):
        import select
        while self.running:
            ready, _, _ = select.select([self.master, self.sock], [], [], 0.1)
            if self.master in ready:
                try:
                    data = os.read(self.master, 4096)
                except OSError:
                    data = b""
                if data:
                    with self.lock:
                        self.sent += data
                    self.sock.sendall(data)
            if self.sock in ready:
                data = self.sock.recv(4096)
                if not data:
                    return
                os.write(self.master, data)

    def program_sent(self):
        with self.lock:
            return bytes(self.sent)


def zovur_pid(work):
    # The wine process of zovur.exe started in `work`.
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/{}/cmdline".format(entry), "rb") as f:
                args = f.read().split(b"\0")
            if not args[0].endswith(b"zovur.exe") or os.readlink("/proc/{}/cwd".format(entry)) != work:
                continue
        except OSError:
            continue
        return int(entry)
    return None


def cpu_seconds(pid):
    with open("/proc/{}/stat".format(pid)) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def copy_if_there(source, target):
    # The base prefix is in use by the other tests: its wine server may
    # replace a file (the registry) while it is copied.
    try:
        shutil.copy2(source, target)
    except FileNotFoundError:
        pass


class Session:
    def __init__(self):
        self.work = tempfile.mkdtemp(prefix="zovur-wine-")
        # A wine prefix of the test's own: its wine server can be stopped
        # before the pty closes without touching other tests.
        self.prefix = os.path.join(self.work, "prefix")
        shutil.copytree(BASE_PREFIX, self.prefix, symlinks=True, copy_function=copy_if_there)
        self.env = dict(os.environ, WINEPREFIX=self.prefix, WINEDEBUG="-all")
        self.socket_path = os.path.join(self.work, "tmux.sock")
        self.sim = None
        self.cable = None
        self.tmux_started = False

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket_path, "-f", "/dev/null", *args],
                              check=True, capture_output=True, text=True).stdout

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "e2e")

    def cells(self):
        """The screen with its colours, so a moved highlight shows too."""
        return self.tmux("capture-pane", "-p", "-e", "-t", "e2e")

    def key_and_wait(self, key, what):
        """Presses a key and waits until the program has drawn its answer."""
        before = self.cells()
        self.keys(key)
        wait_for(what, lambda: self.cells() != before)

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "e2e", *keys)

    def close(self):
        if self.tmux_started:
            subprocess.run(["tmux", "-S", self.socket_path, "kill-server"], capture_output=True)
        if self.sim:
            self.sim.kill()
            self.sim.wait()
        # wine server first: with the pty's master closed under it, it floods.
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True)
        subprocess.run(["wineserver", "-w"], env=self.env, capture_output=True)
        if self.cable:
            self.cable.running = False
            self.cable.join(2)
        shutil.rmtree(self.work, ignore_errors=True)


def main():
    for tool in ("wine", "wineserver", "tmux"):
        if not shutil.which(tool):
            raise Failure(tool + " is not installed (packages wine, wine64, tmux)")
    s = Session()
    master, slave = os.openpty()
    try:
        run(s, master, slave)
    except Failure:
        if s.tmux_started:
            print("screen:\n" + s.screen())
        if s.cable:
            print("the program sent:", s.cable.program_sent()[:200])
        raise
    finally:
        s.close()
        os.close(slave)
        os.close(master)


def run(s, master, slave):
    # The pty at 57600 8N1, raw: the program's UART takes that over.
    tty.setraw(slave)
    attrs = termios.tcgetattr(slave)
    attrs[4] = attrs[5] = termios.B57600
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    com5 = os.path.join(s.prefix, "dosdevices", "com5")
    if os.path.lexists(com5):
        os.remove(com5)
    os.symlink(os.ttyname(slave), com5)

    disk = os.path.join(s.work, "disk")
    s.sim = subprocess.Popen(["wine", os.path.join(BUILD, "zarn-sim.exe"), "--tcp", "0", "--disk", disk],
                             env=s.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = s.sim.stdout.readline()
    if not line.startswith("tcp: 127.0.0.1:"):
        raise Failure("zarn-sim.exe did not start: " + line + s.sim.stderr.read())
    port = int(line.strip().rsplit(":", 1)[1])

    program = os.path.join(s.work, "PROG.EXE")
    payload = bytes(random.Random(20).randrange(256) for _ in range(3000))
    with open(program, "wb") as f:
        f.write(payload)

    command = "wine {} --com1 COM5 --com2 none; exec sleep 60".format(os.path.join(BUILD, "zovur.exe"))
    s.tmux("new-session", "-d", "-s", "e2e", "-x", "80", "-y", "25", "-c", s.work,
           "-e", "WINEPREFIX=" + s.prefix, "-e", "WINEDEBUG=-all", command)
    s.tmux_started = True
    wait_for("the banner", lambda: "Zovur Ver. 1.01.2" in s.screen())
    wait_for("COM1 at the pty's 57600 8N1 on the status line",
             lambda: "COM1: 57600,N,8,1" in s.screen())
    print("banner and status line: ok")

    # Now the cable is plugged in: the controller greets.
    sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
    s.cable = Cable(master, sock)
    s.cable.start()
    wait_for("the controller's greeting", lambda: "zarn>" in s.screen())

    # Idle, the program halts in WaitForMultipleObjects: next to no CPU.
    pid = wait_for("zovur.exe's process", lambda: zovur_pid(s.work))
    before = cpu_seconds(pid)
    time.sleep(3)  # the window the CPU is measured over, not a wait for anything
    used = cpu_seconds(pid) - before
    if used > 0.3:
        raise Failure("zovur.exe used {:.2f} s of CPU in 3 s idle".format(used))
    print("idle CPU: {:.2f} s in 3 s: ok".format(used))

    s.keys("dir", "Enter")
    wait_for("typed keys on the pty", lambda: b"dir\r" in s.cable.program_sent())
    s.keys("C-c")
    wait_for("Ctrl-C on the pty", lambda: b"dir\r\x03" in s.cable.program_sent())
    s.keys("C-a", "C-a")
    wait_for("Ctrl-A Ctrl-A as one Ctrl-A on the pty", lambda: b"\x03\x01" in s.cable.program_sent())
    print("typed keys on the pty: ok")

    s.keys("load", "Enter")
    wait_for("the loader", lambda: "!" in s.screen())
    s.keys("M-e")
    wait_for("the file name prompt", lambda: "Input filename:" in s.screen())
    s.keys("PROG.EXE", "Enter")
    wait_for("the download's end", lambda: "Back to Terminal mode" in s.screen(), timeout=60)
    stored = os.path.join(disk, "PROG.EXE")
    wait_for("the stored file", lambda: os.path.exists(stored))
    with open(stored, "rb") as f:
        if f.read() != payload:
            raise Failure("the stored PROG.EXE differs from the one sent")
    print("download byte-identical: ok")

    # The host's own help over the screen, and any key closes it.
    s.keys("C-a", "?")
    wait_for("the host help", lambda: "Lines: COM1 COM5" in s.screen())
    s.keys("q")
    wait_for("the host help to close", lambda: "Lines: COM1 COM5" not in s.screen())
    print("Ctrl-A ? host help: ok")

    # Ctrl-A !: a BREAK, told in the console title at 80x25 (a pty under
    # wine may not take one; either way the command says what it did).
    s.keys("C-a", "!")
    title = wait_for("the BREAK notice in the title", lambda: (lambda t: t if "BREAK" in t else None)(
        s.tmux("display-message", "-p", "-t", "e2e", "#{pane_title}").strip()))
    if not title.startswith("Zovur - COM1: ") or "BREAK" not in title:
        raise Failure("unexpected title: " + title)
    print("Ctrl-A ! BREAK: ok (" + title + ")")

    # ALT_C: three rates slower (9600), then to the stop bits, two of them.
    s.key_and_wait("M-c", "the setup dialog")
    for key in ("PageDown", "PageDown", "PageDown", "Enter", "Enter", "Enter", "PageDown", "Enter"):
        s.key_and_wait(key, "the setup dialog's answer to " + key)
    wait_for("the new settings on the status line", lambda: "COM1:  9600,N,8,2" in s.screen())

    def pty_settings():
        a = termios.tcgetattr(slave)
        return a[5] == termios.B9600 and (a[2] & termios.CSTOPB) != 0
    wait_for("9600 baud and two stop bits on the pty", pty_settings)
    print("ALT_C's rate and stop bits on the pty: ok")

    s.keys("C-a", "x")  # the command prefix: Ctrl-A x is ALT_X
    wait_for("the program's end", lambda: s.tmux("display-message", "-p", "-t", "e2e",
                                                 "#{pane_current_command}").strip() == "sleep")
    with open(os.path.join(s.work, "Zovur.ini"), "rb") as f:
        saved = f.read()
    # Second line: the rate indices of COM1 and COM2 (4 is 9600); fifth: the
    # stop bits indices (1 is two).
    lines = saved.split(b"\r\n")
    if lines[1].split()[:1] != [b"4"] or lines[4].split()[:1] != [b"1"]:
        raise Failure("Zovur.ini does not hold COM1's new settings: " + repr(saved))
    print("Ctrl-A x quits and saves: ok")


if __name__ == "__main__":
    try:
        main()
    except Failure as e:
        print("FAILED:", e)
        sys.exit(1)
    print("wine end to end: all passed")
