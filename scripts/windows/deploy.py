#!/usr/bin/env python3
"""Copies beside Windows executables every DLL they load that is not the system's.

    deploy.py --search DIR [--search DIR ...] FOLDER

Reads the import tables of every .exe and .dll under FOLDER (its plugins
included), finds each imported DLL in the search folders (the toolchain's
prefix, the compiler's runtime), copies it into FOLDER and reads its imports
in turn. A DLL found in none of them is the system's (KERNEL32, USER32, ...)
and stays out. windeployqt does this on Windows; there is none for a cross
build, and a fixed list would miss what a library starts to import.
"""

import argparse
import os
import shutil
import sys

import pefile


def imports(path):
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]])
    names = [entry.dll.decode("ascii") for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])]
    pe.close()
    return names


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--search", action="append", default=[], help="a folder holding DLLs to ship")
    parser.add_argument("folder", help="the portable folder: the program and its plugins")
    args = parser.parse_args()

    # Windows finds DLLs without regard to case.
    available = {}
    for folder in args.search:
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            if name.lower().endswith(".dll"):
                available.setdefault(name.lower(), os.path.join(folder, name))

    pending = []
    for root, _, files in os.walk(args.folder):
        pending += [os.path.join(root, name) for name in files if name.lower().endswith((".exe", ".dll"))]
    present = {os.path.basename(path).lower() for path in pending if os.path.dirname(path) == args.folder}

    copied = []
    while pending:
        for name in imports(pending.pop()):
            key = name.lower()
            if key in present or key not in available:
                continue
            target = os.path.join(args.folder, os.path.basename(available[key]))
            shutil.copy2(available[key], target)
            present.add(key)
            copied.append(os.path.basename(target))
            pending.append(target)
    for name in sorted(copied):
        print(name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
