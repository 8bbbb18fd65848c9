#!/usr/bin/env python3
"""A shared line of zovur.exe under wine, end to end: the real program in a
tmux pane with COM1 on the built-in simulated controller, shared on a
loopback TCP port that this test (on the Linux side of wine's sockets)
connects to. Checks: the clients in the console title, the writer's text
through the controller and its echo to a watcher, a second writer told so,
the port closed after Alt+X; a unix: share refused where Windows (wine) has
no Unix sockets, and an address off the loopback refused. Usage:
wine_share_e2e.py BUILD_DIR WINEPREFIX
"""
import os
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_e2e import BUILD, TIMEOUT, Failure, Session, wait_for  # noqa: E402


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Client:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        self.sock.setblocking(False)
        self.got = b""

    def received(self):
        try:
            while True:
                data = self.sock.recv(65536)
                if not data:
                    break
                self.got += data
        except BlockingIOError:
            pass
        return self.got


def title(s):
    return s.tmux("display-message", "-p", "-t", "e2e", "#{pane_title}").strip()


def run_zovur(s, *args):
    """zovur.exe without a console of its own: what a refused share says."""
    done = subprocess.run(["wine", os.path.join(BUILD, "zovur.exe"), *args], env=s.env, cwd=s.work,
                          capture_output=True, text=True, timeout=120)
    return done.returncode, done.stderr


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


def run(s):
    status, err = run_zovur(s, "--com1", "sim", "--share-com1", "unix:C:\\zovur-com1.sock")
    if status != 1 or "unix:C:\\zovur-com1.sock: this Windows has no Unix sockets" not in err:
        raise Failure("a unix: share without Unix sockets: status {}, {!r}".format(status, err))
    status, err = run_zovur(s, "--com1", "sim", "--share-com1", "tcp:0.0.0.0:7001")
    if status != 2 or "loopback address 127.0.0.1 only" not in err:
        raise Failure("a share off the loopback: status {}, {!r}".format(status, err))
    print("unix: without Unix sockets and tcp:0.0.0.0 refused: ok")

    port = free_port()
    command = "wine {} --com1 sim-instant:disk --com2 none --share-com1 tcp:{}; exec sleep 60".format(
        os.path.join(BUILD, "zovur.exe"), port)
    s.tmux("new-session", "-d", "-s", "e2e", "-x", "80", "-y", "25", "-c", s.work,
           "-e", "WINEPREFIX=" + s.prefix, "-e", "WINEDEBUG=-all", command)
    s.tmux_started = True
    wait_for("the controller's prompt", lambda: "zarn>" in s.screen())

    writer = wait_for("the share to take a client", lambda: Client(port))
    watcher = Client(port)
    # The marker stands where the console shows its marks: on the status
    # row where the screen has room for it, otherwise in the title.
    wait_for("COM1 shared 2 on the screen or in the title",
             lambda: "COM1 shared 2" in s.screen() or "COM1 shared 2" in title(s))
    print("two clients marked: ok")

    writer.sock.sendall(b"dir\r")
    for name, c in (("writer", writer), ("watcher", watcher)):
        wait_for("the echo and the answer at the " + name,
                 lambda c=c: b"dir\r\n Directory of A:" in c.received())
    wait_for("the answer on the screen", lambda: "Directory of A:" in s.screen())
    print("the writer's text through the controller, its echo to the watcher: ok")

    watcher.sock.sendall(b"xyz")
    refusal = b"zovur: client #1 types into COM1 already; you are a watcher and what you send is not typed\r\n"
    wait_for("the second writer told", lambda: refusal in watcher.received())
    writer.sock.sendall(b"help\r")
    wait_for("help's answer", lambda: b"help\r\nCommands:" in watcher.received())
    if b"xyz" in watcher.received():
        raise Failure("the second writer's bytes were typed: " + repr(watcher.received()[-200:]))
    print("a second writer told and not typed: ok")

    s.keys("C-a", "x")
    wait_for("the program's end", lambda: s.tmux("display-message", "-p", "-t", "e2e",
                                                 "#{pane_current_command}").strip() == "sleep")

    def closed():
        try:
            socket.create_connection(("127.0.0.1", port), timeout=2).close()
            return False
        except OSError:
            return True
    wait_for("the share's port to close", closed)
    print("Alt+X closes the share: ok")


if __name__ == "__main__":
    try:
        main()
    except Failure as e:
        print("FAILED:", e)
        sys.exit(1)
    print("wine share end to end: all passed")
