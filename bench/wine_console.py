#!/usr/bin/env python3
"""Times the Windows build's listing on a console and to a file, under Wine.

    bench/wine_console.py [--build-windows DIR] [--linux-build DIR] [--stubs N] [--runs R]

Makes a database of N stubs (default 1000) with the Linux build's
notesdb-make, puts tarnwick.exe and the stand-in nNOTES.dll from the Windows
build beside it, and runs `tarnwick.exe db.ndb /l` under wine64, R times each
(default 3), in alternation:

  - with its output on a pseudo-terminal (Python's pty module), where Wine
    gives the program a console and draws what it writes on the terminal;
  - with its output in a file.

It prints the median time of each and the console's screen updates per
listed line: Wine's console brackets every update it draws with the
cursor-hide sequence ESC [?25l, so counting them counts the writes it was
given. Figures only; it never fails on them.
"""
import argparse
import os
import pty
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
HIDE_CURSOR = b"\x1b[?25l"


def run_on_pty(command, env):
    """Runs command with stdin, stdout and stderr on a new pseudo-terminal;
    returns (seconds, everything the terminal received)."""
    master, slave = pty.openpty()
    start = time.perf_counter()
    process = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=slave, env=env,
                               start_new_session=True)
    os.close(slave)
    received = bytearray()
    while True:
        ready, _, _ = select.select([master], [], [], 60)
        if not ready:
            process.kill()
            raise RuntimeError("no output for 60 s")
        try:
            chunk = os.read(master, 65536)
        except OSError:  # EIO: every holder of the terminal has closed it
            break
        if not chunk:
            break
        received += chunk
    process.wait()
    seconds = time.perf_counter() - start
    os.close(master)
    return seconds, bytes(received)


def run_to_file(command, env, path):
    with open(path, "wb") as out:
        start = time.perf_counter()
        subprocess.run(command, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL,
                       env=env, check=False)
        return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-windows", default=os.path.join(ROOT, "build-windows"))
    parser.add_argument("--linux-build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--stubs", type=int, default=1000)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="tarnwick-wine-bench.")
    env = dict(os.environ, WINEPREFIX=os.path.join(work, "prefix"), WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=", NOTES_DATA=work,
               NOTES_NOW="2026-12-11T12:00:00Z", TZ="UTC", TERM="xterm")
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    holder = None
    try:
        for name in ("tarnwick.exe", "nNOTES.dll"):
            shutil.copy(os.path.join(args.build_windows, name), work)
        subprocess.run([os.path.join(args.linux_build, "notesdb-make"),
                        os.path.join(work, "db.ndb"), "--notes", str(args.stubs), "--stubs", "100",
                        "--now", "2026-12-11T12:00:00Z"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([WINE, "wineboot", "-i"], env=env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        # One Wine process lives as long as the runs, so that none of them
        # pays for starting Wine's server and services.
        holder = subprocess.Popen([WINE, "cmd.exe", "/c", "pause"], stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)

        command = [WINE, os.path.join(work, "tarnwick.exe"), "db.ndb", "/l"]
        listing = os.path.join(work, "listing.txt")
        run_to_file(command, env, listing)  # warm-up
        console_times, file_times = [], []
        received = b""
        for _ in range(args.runs):
            seconds, received = run_on_pty(command, env)
            console_times.append(seconds)
            file_times.append(run_to_file(command, env, listing))

        with open(listing, "rb") as f:
            lines = sum(1 for line in f if line.startswith(b"ID: "))
        updates = received.count(HIDE_CURSOR)
        print(f"tarnwick.exe {os.path.join(args.build_windows, 'tarnwick.exe')}")
        print(f"listing of {lines} stubs (/l), median of {args.runs} runs under Wine")
        print(f"  console (pseudo-terminal): {statistics.median(console_times):8.3f} s")
        print(f"  file:                      {statistics.median(file_times):8.3f} s")
        print(f"  console screen updates:    {updates} ({updates / max(lines, 1):.2f} per listed line)")
    finally:
        if holder is not None:
            holder.stdin.close()
            holder.wait()
        subprocess.run([WINESERVER, "-k"], env=env, stderr=subprocess.DEVNULL, check=False)
        subprocess.run([WINESERVER, "-w"], env=env, stderr=subprocess.DEVNULL, check=False)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
