#!/usr/bin/env python3
"""Checks that the library folders include only headers of folders they depend on.

Usage: check_layers.py [source-root [layers-file]]

The layers file (cmake/Layers.txt, which CMake reads too) lists one folder a line, lowest
first, as "folder: dependency dependency ...". A folder may name only folders listed above
it. Every .h, .hpp, .c and .cpp file under a listed folder may include headers of its own
folder and of the folders it depends on, directly or through others; an include of any
other listed folder is reported as "file:line: ..." and the check exits with status 1.
Includes are read as "folder/..." or <folder/...>; a relative path ("../folder/...") is
resolved against the including file. Status 2 means the layers file itself is wrong.
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([^">]+)[">]')
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cpp")


def read_layers(path):
    """Returns the folders in file order and, for each, its direct dependencies; raises
    ValueError with file and line for a malformed line, an unknown or later folder or a
    folder listed twice."""
    order = []
    deps = {}
    with open(path, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            text = line.split("#", 1)[0].strip()
            if not text:
                continue
            match = re.fullmatch(r"([A-Za-z/]+)\s*:\s*([A-Za-z/ ]*)", text)
            if not match:
                raise ValueError(f"{path}:{number}: expected 'folder: dependencies', got '{text}'")
            folder = match.group(1)
            if folder in deps:
                raise ValueError(f"{path}:{number}: {folder} is listed twice")
            for dep in match.group(2).split():
                if dep not in deps:
                    raise ValueError(f"{path}:{number}: {folder} depends on {dep}, which is not listed above it")
            order.append(folder)
            deps[folder] = match.group(2).split()
    return order, deps


def allowed_folders(order, deps):
    """Each folder with itself and everything it depends on, directly or not."""
    allowed = {}
    for folder in order:
        reach = {folder}
        for dep in deps[folder]:
            reach |= allowed[dep]
        allowed[folder] = reach
    return allowed


def included_folder(root, source, header, folders):
    """The listed folder a header lies in (the deepest one, when a listed folder has listed
    subfolders), or None for headers outside the listed folders."""
    if header.startswith("."):
        path = os.path.relpath(os.path.normpath(os.path.join(os.path.dirname(source), header)), root)
    elif "/" in header:
        path = os.path.normpath(header)
    else:
        return None
    return folder_of(path.replace(os.sep, "/"), folders)


def folder_of(path, folders):
    """The deepest listed folder holding the file at path (relative to the root), or None."""
    parts = path.split("/")[:-1]
    for depth in range(len(parts), 0, -1):
        folder = "/".join(parts[:depth])
        if folder in folders:
            return folder
    return None


def check(root, layers_path):
    """Returns the violations as "file:line: message" texts, files relative to the root."""
    order, deps = read_layers(layers_path)
    allowed = allowed_folders(order, deps)
    violations = []
    for folder in order:
        top = os.path.join(root, folder)
        for directory, subdirectories, files in os.walk(top):
            # A listed subfolder is checked as a folder of its own.
            subdirectories[:] = sorted(
                d for d in subdirectories
                if os.path.relpath(os.path.join(directory, d), root).replace(os.sep, "/") not in allowed)
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                source = os.path.join(directory, name)
                shown = os.path.relpath(source, root).replace(os.sep, "/")
                with open(source, encoding="utf-8", errors="replace") as lines:
                    for number, line in enumerate(lines, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        target = included_folder(root, source, match.group(1), allowed)
                        if target and target not in allowed[folder]:
                            violations.append(
                                f'{shown}:{number}: {folder} includes "{match.group(1)}", but {folder} does not '
                                f"depend on {target} (cmake/Layers.txt)")
    return violations


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    layers_path = argv[2] if len(argv) > 2 else os.path.join(root, "cmake", "Layers.txt")
    try:
        violations = check(root, layers_path)
    except (OSError, ValueError) as error:
        print(error, file=sys.stderr)
        return 2
    for violation in violations:
        print(violation)
    if violations:
        print(f"{len(violations)} include(s) across layers", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
