#!/usr/bin/env python3
"""Rewrites a ZIP package so that the same files always give the same bytes.

    reproducible_zip.py ZIP SOURCE_DIR

cpack's ZIP records each file's modification, access and change times and
the builder's user and group, so two builds of the same commit give two
different packages. This writes the same members again, in name order, each
with one fixed time, Unix attributes 0755 (tarnwick.exe) or 0644, no extra
fields, deflated at level 9. The time is SOURCE_DATE_EPOCH when it is set,
else the time of the commit checked out in SOURCE_DIR, else 1980-01-01 (the
earliest a ZIP file can record).
"""
import os
import subprocess
import sys
import time
import zipfile

ZIP_EPOCH = 315532800  # 1980-01-01 00:00:00 UTC


def fixed_time(source_dir):
    if os.environ.get("SOURCE_DATE_EPOCH", "").isdigit():
        return int(os.environ["SOURCE_DATE_EPOCH"])
    try:
        result = subprocess.run(["git", "-C", source_dir, "log", "-1", "--format=%ct"],
                                capture_output=True, text=True, check=True)
        return int(result.stdout.strip())
    except (OSError, ValueError, subprocess.CalledProcessError):
        return ZIP_EPOCH


def main():
    path, source_dir = sys.argv[1:3]
    date_time = time.gmtime(max(fixed_time(source_dir), ZIP_EPOCH))[:6]
    with zipfile.ZipFile(path) as package:
        members = [(info.filename, package.read(info)) for info in package.infolist()
                   if not info.is_dir()]
    members.sort()
    rewritten = path + ".tmp"
    with zipfile.ZipFile(rewritten, "w") as package:
        for name, data in members:
            info = zipfile.ZipInfo(name, date_time)
            info.create_system = 3  # Unix, so that the attributes below are read
            mode = 0o100755 if name.lower().endswith(".exe") else 0o100644
            info.external_attr = mode << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            package.writestr(info, data, compresslevel=9)
    os.replace(rewritten, path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
