#!/usr/bin/env python3
"""The terminal's display speed and its own CPU with a shared line: zovur
in a private tmux server at 80x25 on a pty, its COM1 shared on a Unix
socket with N watchers (socat into /dev/null), flooded with MiB of 80-byte
text lines. Reports, per watcher count, the median (min-max) over the
rounds of the rate at which zovur took the flood (the pty's queue empty)
and of zovur's own CPU (user + system, its process only, not the
watchers') per MiB, all its threads and the program's thread alone. Rounds alternate the counts, so the machine's load
falls on all of them alike.

Usage: share_flood.py ZOVUR [--watchers 0,8] [--mib 32] [--rounds 5]
A count of -1 runs zovur without a share.
"""
import argparse
import fcntl
import os
import select
import shutil
import statistics
import struct
import subprocess
import tempfile
import termios
import time
import tty

HERE = os.path.dirname(os.path.abspath(__file__))


def cpu_seconds(pid, thread=None):
    path = "/proc/{}/stat".format(pid) if thread is None else "/proc/{}/task/{}/stat".format(pid, thread)
    with open(path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def queued(fd):
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]


def one_run(zovur, watchers, payload, work, run):
    master, slave = os.openpty()
    tty.setraw(master)
    # A server and a socket of each run's own: the last one may still be
    # going away.
    tmux = ["tmux", "-S", os.path.join(work, "tmux{}.sock".format(run)), "-f", "/dev/null"]
    sock = os.path.join(work, "com1-{}.sock".format(run))
    line = "--com1 {} --com2 none".format(os.ttyname(slave))
    if watchers < 0:
        command = "exec {} {}".format(zovur, line)
    else:
        command = "exec {} {} {} {} {} --share-com1 unix:{}".format(
            os.path.join(HERE, "share_watchers.sh"), watchers, sock, zovur, line, sock)
    try:
        subprocess.run(tmux + ["new-session", "-d", "-s", "f", "-x", "80", "-y", "25", command], check=True)
        pid = int(subprocess.run(tmux + ["display", "-p", "-t", "f", "#{pane_pid}"],
                                 capture_output=True, text=True, check=True).stdout)
        # Ready once it reads the line (and every watcher is connected).
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            os.write(master, b"\r\n")
            time.sleep(0.05)
            if queued(slave) == 0 and (watchers <= 0 or connected(pid) >= watchers):
                break
        time.sleep(0.2)
        before = cpu_seconds(pid)
        before_main = cpu_seconds(pid, pid)
        start = time.perf_counter()
        view = memoryview(payload)
        while view:
            select.select([], [master], [])
            view = view[os.write(master, view[:65536]):]
        while queued(slave):
            time.sleep(0.0005)
        seconds = time.perf_counter() - start
        return seconds, cpu_seconds(pid) - before, cpu_seconds(pid, pid) - before_main
    finally:
        subprocess.run(tmux + ["kill-server"], capture_output=True)
        os.close(master)
        os.close(slave)


def connected(pid):
    # Each connected watcher is a Unix socket of zovur's besides the listener.
    count = 0
    for fd in os.listdir("/proc/{}/fd".format(pid)):
        try:
            if os.readlink("/proc/{}/fd/{}".format(pid, fd)).startswith("socket:"):
                count += 1
        except OSError:
            pass
    return count - 1


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("zovur")
    ap.add_argument("--watchers", default="-1,0,8")
    ap.add_argument("--mib", type=int, default=32)
    ap.add_argument("--rounds", type=int, default=5)
    args = ap.parse_args()
    counts = [int(n) for n in args.watchers.split(",")]
    pattern = bytes(range(0x21, 0x7F)) * 2
    lines = [b"%07d %s\r\n" % (i, pattern[i % 94:i % 94 + 70]) for i in range(1000)]
    block = b"".join(lines)
    payload = block * (args.mib * 1024 * 1024 // len(block))
    mib = len(payload) / (1024 * 1024)
    results = {n: [] for n in counts}
    work = tempfile.mkdtemp(prefix="zovur-share-flood-")
    try:
        for r in range(args.rounds):
            for n in counts[r % len(counts):] + counts[:r % len(counts)]:
                seconds, cpu, main_cpu = one_run(os.path.abspath(args.zovur), n, payload, work,
                                                 len(results[n]) * 100 + n)
                results[n].append((mib / seconds, cpu * 1000 / mib, main_cpu * 1000 / mib))
                print("round {} watchers {:2d}: {:6.2f} MiB/s, {:5.1f} ms CPU per MiB ({:5.1f} the program's "
                      "thread)".format(r, n, mib / seconds, cpu * 1000 / mib, main_cpu * 1000 / mib), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    def fmt(values):
        return "{:.2f} ({:.2f}-{:.2f})".format(statistics.median(values), min(values), max(values))
    print("\n| watchers | MiB/s taken | zovur CPU ms per MiB | of it the program's thread |\n|---|---|---|---|")
    for n in counts:
        name = "no share" if n < 0 else str(n)
        print("| {} | {} | {} | {} |".format(name, fmt([x[0] for x in results[n]]), fmt([x[1] for x in results[n]]),
                                             fmt([x[2] for x in results[n]])))


if __name__ == "__main__":
    main()
