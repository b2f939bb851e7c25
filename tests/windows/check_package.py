#!/usr/bin/env python3
"""Checks the package that cpack makes for administrators.

  check_package.py ZIP EXE VERSION

ZIP must be named tarnwick-VERSION-win64.zip and hold, in a folder of the
same name, tarnwick.exe (byte for byte the built EXE), README.txt and
SHA256SUMS, and nothing else: in particular no DLL, never the stand-in
nNOTES.dll. README.txt and SHA256SUMS have CRLF line ends; README.txt is
plain ASCII, names the version, and says what an administrator must know
(README_MUST_SAY below), never that a failure gives 255, and its example
listing is separated by real tabs, as the tool prints it; SHA256SUMS gives
the right checksum of each of the two other files, in the format
sha256sum -c reads.

Prints what is wrong and exits 1, or prints one line and exits 0."""

import hashlib
import os
import re
import sys
import zipfile


# What README.txt must tell an administrator, and a phrase of it that shows
# it does (matched without regard to case or line breaks).
README_MUST_SAY = [
    ("where tarnwick.exe goes", r"copy tarnwick\.exe into the folder that holds nNOTES\.dll"),
    ("that an nNOTES.dll in the current folder is loaded before PATH",
     r"then in the current folder, and only then on PATH"),
    ("never to run it from a folder others can write to",
     r"never run tarnwick from a folder that others can write to"),
    ("to run it from a command prompt", r"run it from a command prompt"),
    ("that a failure gives -1", r"^-1 something failed"),
    ("that 'if errorlevel 1' misses -1", r'"if errorlevel 1" is false for -1'),
    ("the batch test of the status", r"if %ERRORLEVEL% NEQ 0"),
    ("the PowerShell test of the status", r"if \(\$LASTEXITCODE -ne 0\)"),
    ("exit status 3", r"^3 the Notes runtime could not be started"),
    ("what SHA256SUMS does not prove", r"it does not show where they came from"),
    ("that the exe is not signed", r"tarnwick\.exe is not signed"),
    ("that there is no undo", r"there is no undo and no confirmation"),
    ("the replicas", r"remove a stub before every replica has received that deletion"),
    ("to list first", r"list first"),
    ("the malformed switches that take every stub", r"/e=31, /e31, /e 31"),
    ("that older than 30 days is /e:31", r'"older than 30 days" is /e:31'),
    ("that a name the code page cannot hold is refused",
     r"\*\* The database name cannot be written in this system's code page \*\*"),
]


def readme_problems(readme):
    problems = []
    try:
        text = readme.decode("ascii")
    except UnicodeDecodeError:
        return ["README.txt is not plain ASCII"]
    # One line per paragraph line, its indent and runs of spaces folded, so
    # that a phrase may wrap.
    lines = [" ".join(line.split()) for line in text.split("\r\n")]
    folded = "\n".join(lines)
    flowing = re.sub(r"(?<=[^\n])\n(?=[^\n])", " ", folded)
    for what, phrase in README_MUST_SAY:
        if not re.search(phrase, flowing, re.IGNORECASE | re.MULTILINE) and not re.search(
                phrase, folded, re.IGNORECASE | re.MULTILINE):
            problems.append(f"README.txt does not say {what}")
    if re.search(r"\b255\b(?! characters)", text):
        problems.append("README.txt gives 255 as an exit status (Windows gives -1)")
    raw = text.split("\r\n")
    header = [line for line in raw if line.strip().startswith("NOTE ID")]
    listed = [line for line in raw if line.strip().startswith("ID: 0x")]
    if (not header or not listed or
            any(line.strip() != "NOTE ID\t\tDELETION DATE\t\tNOTE TYPE" for line in header) or
            any(not re.fullmatch(r"ID: 0x[0-9a-f]{8}\t[^\t]+\t[^\t]+", line.strip())
                for line in listed)):
        problems.append("README.txt's example listing is not separated by tabs")
    return problems


def crlf_problems(name, data):
    if re.search(rb"(?<!\r)\n|\r(?!\n)", data):
        return [f"{name} has line ends other than CRLF"]
    if not data.endswith(b"\r\n"):
        return [f"{name} does not end with CRLF"]
    return []


def check(path, exe, version):
    base = f"tarnwick-{version}-win64"
    problems = []
    if os.path.basename(path) != base + ".zip":
        problems.append(f"the package is named {os.path.basename(path)}, not {base}.zip")
    with zipfile.ZipFile(path) as package:
        names = [n for n in package.namelist() if not n.endswith("/")]
        contents = {n: package.read(n) for n in names}
    for name in names:
        if name.lower().endswith(".dll"):
            problems.append(f"holds the DLL {name}")
    expected = {f"{base}/{n}" for n in ("tarnwick.exe", "README.txt", "SHA256SUMS")}
    if set(names) != expected or len(names) != len(expected):
        problems.append(f"holds {sorted(names)}, not {sorted(expected)}")
        return problems

    def member(name):
        return contents[f"{base}/{name}"]

    with open(exe, "rb") as f:
        if member("tarnwick.exe") != f.read():
            problems.append(f"its tarnwick.exe is not {exe} (make the package again)")

    readme = member("README.txt")
    problems += crlf_problems("README.txt", readme)
    for text in (f"tarnwick {version}", "nNOTES.dll"):
        if text.encode() not in readme:
            problems.append(f"README.txt does not mention {text}")
    problems += readme_problems(readme)

    sums = member("SHA256SUMS")
    problems += crlf_problems("SHA256SUMS", sums)
    listed = {}
    for line in sums.decode("ascii", "replace").splitlines():
        match = re.fullmatch(r"([0-9a-f]{64})  (\S+)", line)
        if not match:
            problems.append(f"SHA256SUMS has the line {line!r}")
            continue
        listed[match.group(2)] = match.group(1)
    for name in ("tarnwick.exe", "README.txt"):
        actual = hashlib.sha256(member(name)).hexdigest()
        if listed.get(name) != actual:
            problems.append(f"SHA256SUMS gives {listed.get(name)} for {name}, not {actual}")
    if set(listed) - {"tarnwick.exe", "README.txt"}:
        problems.append(f"SHA256SUMS lists {sorted(listed)}")
    return problems


def main(argv):
    if len(argv) != 4:
        print(__doc__)
        return 2
    path, exe, version = argv[1:]
    try:
        problems = check(path, exe, version)
    except (OSError, zipfile.BadZipFile) as error:
        problems = [f"{error} (cpack --preset windows makes the package)"]
    if problems:
        print(f"{path}: package check failed:")
        for problem in problems:
            print(f"  {problem}")
        return 1
    print(f"{path}: tarnwick.exe, README.txt and SHA256SUMS, as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
