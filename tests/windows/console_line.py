#!/usr/bin/env python3
"""Under Wine, each line the tool prints reaches a console whole, and as it
was meant.

    console_line.py WINE TOOL_DIR NOTESDB_MAKE

TOOL_DIR holds tarnwick.exe and the stand-in nNOTES.dll; WINEPREFIX and
WINEDEBUG come from the environment. The tool lists a small database once to
a file and once with its output on a pseudo-terminal, where Wine gives it a
console and draws each write it receives as one screen update, bracketed by
the cursor-hide sequence ESC [?25l. Every listed line must then be drawn in
one piece: its text (tabs expanded, as the console shows them) appears
unbroken in what the terminal received, and the console drew at most two
updates per line. A tool that hands the console its lines a character at a
time gets one update per character, and escape sequences between them.

Then the tool names a database "café.ndb" on the console. Its text is in the
ANSI code page (1252: é is the byte 0xE9) and the console shows its own
output code page (437, where 0xE9 is "Θ"): the tool must hand the console
UTF-16, and the terminal then shows "café.ndb".
"""
import os
import pty
import select
import subprocess
import sys
import tempfile
import time

HIDE_CURSOR = b"\x1b[?25l"
STUBS = 20


def on_pty(command, env):
    master, slave = pty.openpty()
    process = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=slave, env=env,
                               start_new_session=True)
    os.close(slave)
    received = bytearray()
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 5)
        if not ready:
            continue
        try:
            chunk = os.read(master, 65536)
        except OSError:  # EIO: the terminal has no other holder left
            break
        if not chunk:
            break
        received += chunk
    else:
        process.kill()
        sys.exit("console_line.py: the tool did not finish within 120 s")
    os.close(master)
    return process.wait(), bytes(received)


def main():
    wine, tool_dir, notesdb_make = sys.argv[1:4]
    failures = []
    with tempfile.TemporaryDirectory(prefix="tarnwick-console.") as data:
        env = dict(os.environ, NOTES_DATA=data, NOTES_NOW="2026-12-11T12:00:00Z", TZ="UTC",
                   TERM="xterm", LC_ALL="C.UTF-8")
        subprocess.run([notesdb_make, os.path.join(data, "db.ndb"), "--notes", str(STUBS),
                        "--stubs", "100", "--now", "2026-12-11T12:00:00Z"], check=True,
                       stdout=subprocess.DEVNULL)
        command = [wine, os.path.join(tool_dir, "tarnwick.exe"), "db.ndb", "/l"]
        to_file = subprocess.run(command, env=env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, check=True)
        lines = [line for line in to_file.stdout.decode().replace("\r\n", "\n").split("\n")
                 if line.startswith("ID: ")]
        status, received = on_pty(command, env)
        _, named = on_pty([wine, os.path.join(tool_dir, "tarnwick.exe"), "café.ndb"], env)

    if status != 0:
        failures.append(f"exit status {status} on the console")
    if len(lines) != STUBS:
        failures.append(f"{len(lines)} listed lines in the file, not {STUBS}")
    for line in lines:
        if line.expandtabs(8).encode() not in received:
            failures.append(f"not drawn in one piece: {line!r}")
    updates = received.count(HIDE_CURSOR)
    if updates > 2 * (len(lines) + 5):
        failures.append(f"{updates} console updates for {len(lines)} listed lines")
    if "Unable to open database: café.ndb".encode() not in named:
        failures.append(f"the name is not shown as typed: {named[:300]!r}")
    if failures:
        print("console_line.py: " + "\n  ".join(failures))
        print(f"what the terminal received: {received[:600]!r}")
        return 1
    print(f"console_line.py: {len(lines)} listed lines drawn whole, in {updates} console updates;"
          " a name in the ANSI code page shown as typed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
