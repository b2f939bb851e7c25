#!/usr/bin/env python3
"""Under Wine's cmd, the exit status of a failed run is -1, and the batch
file that README.md gives for many databases reports every failure.

    readme_batch.py WINE TOOL_DIR NOTESDB_MAKE README.md README.txt

TOOL_DIR holds tarnwick.exe and the stand-in nNOTES.dll; WINEPREFIX and
WINEDEBUG come from the environment. README.txt is the packaged one (CRLF),
which must give the same batch file. Checks:
  - after a failed run, %ERRORLEVEL% is -1, "if %ERRORLEVEL% NEQ 0" is true
    and "if errorlevel 1" is false (what both READMEs warn of);
  - the batch file, over three databases on server srv1 (one whose old stubs
    it removes, one that does not exist, one the user may not change),
    names the two that failed with status -1, exits 1, and its log holds
    each run's output.
"""
import os
import re
import subprocess
import sys
import tempfile

NOW = "2026-12-12T12:00:00Z"


def batch_block(readme_md):
    with open(readme_md, encoding="utf-8") as f:
        text = f.read()
    match = re.search(r"A batch file[^\n]*\n(?:[^\n]*\n)*?```bat\n(.*?)```", text, re.S)
    if not match:
        sys.exit(f"readme_batch.py: no batch file after 'A batch file' in {readme_md}")
    return match.group(1)


def run_cmd(wine, folder, script, env):
    path = os.path.join(folder, "test.cmd")
    with open(path, "w", newline="\r\n") as f:
        f.write(script)
    result = subprocess.run([wine, "cmd", "/c", "test.cmd"], cwd=folder, env=env,
                            stdin=subprocess.DEVNULL, capture_output=True)
    return result.returncode, result.stdout.decode(errors="replace").replace("\r\n", "\n")


def main():
    wine, tool_dir, notesdb_make, readme_md, readme_txt = sys.argv[1:6]
    failures = []
    batch = batch_block(readme_md)
    with open(readme_txt, "rb") as f:
        packaged = f.read().decode("ascii").replace("\r\n", "\n")
    indented = "".join("  " + line if line else line for line in batch.splitlines(True))
    if indented not in packaged:
        failures.append("README.txt does not give README.md's batch file (indented by two)")

    with tempfile.TemporaryDirectory(prefix="tarnwick-batch.") as folder:
        for name in ("tarnwick.exe", "nNOTES.dll"):
            with open(os.path.join(tool_dir, name), "rb") as src, \
                    open(os.path.join(folder, name), "wb") as dst:
                dst.write(src.read())
        server = os.path.join(folder, "data", "servers", "srv1")
        os.makedirs(server)
        for name, access in (("mail1.ndb", "manager"), ("mail 2.ndb", "reader")):
            subprocess.run([notesdb_make, os.path.join(server, name), "--notes", "100", "--stubs",
                            "20", "--days", "60", "--now", NOW, "--access", access],
                           check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(folder, "dbs.txt"), "w", newline="\r\n") as f:
            f.write("mail1.ndb\nmissing.ndb\nmail 2.ndb\n")
        env = dict(os.environ, NOTES_DATA=os.path.join(folder, "data"), NOTES_NOW=NOW, TZ="UTC")

        status, out = run_cmd(wine, folder, "@echo off\n"
                              "tarnwick srv1 missing.ndb >nul\n"
                              "echo status %ERRORLEVEL%\n"
                              "tarnwick srv1 missing.ndb >nul\n"
                              "if %ERRORLEVEL% NEQ 0 echo NEQ 0 is true\n"
                              "tarnwick srv1 missing.ndb >nul\n"
                              "if errorlevel 1 echo errorlevel 1 is true\n", env)
        if out != "status -1\nNEQ 0 is true\n":
            failures.append(f"a failed run under cmd printed {out!r}, not status -1, "
                            "NEQ 0 true and errorlevel 1 false")

        status, out = run_cmd(wine, folder, batch, env)
        expected = "tarnwick failed on missing.ndb: -1\ntarnwick failed on mail 2.ndb: -1\n"
        if status != 1 or out != expected:
            failures.append(f"README.md's batch file exited {status} and printed {out!r}, "
                            f"not 1 and {expected!r}")
        with open(os.path.join(folder, "stubs.log"), "rb") as f:
            log = f.read().decode(errors="replace").replace("\r\n", "\n")
        for text in ("=== mail1.ndb\n", " stubs removed\n", "=== missing.ndb\n",
                     "Unable to open database: missing.ndb\n", "=== mail 2.ndb\n",
                     "(Error: You are not authorized"):
            if text not in log:
                failures.append(f"stubs.log lacks {text!r}")

    if failures:
        print("readme_batch.py: " + "\n  ".join(["failed:"] + failures))
        return 1
    print("readme_batch.py: -1 under cmd, and README.md's batch file reports both failures")
    return 0


if __name__ == "__main__":
    sys.exit(main())
