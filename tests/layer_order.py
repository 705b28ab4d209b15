#!/usr/bin/env python3
"""Fails on an #include "..." in src/ that breaks the layer order of src/CMakeLists.txt.

Every library exports all of src/ as its include root, so the compiler lets any file include any
header; this check holds the folders to the order QUILLAX_LAYERS writes down. Each entry there
is "folder: what it may include" (its own folder always), lowest layer first: folders, or single
headers (a name ending in .h) for a layer that may use only those of a folder, and only of the
layers before it. A folder of platform/ is a layer of its own, so its tiers hold too.

Usage: layer_order.py SRC_DIR [LAYERS_CMAKE_FILE]   (default: SRC_DIR/CMakeLists.txt)
"""
import os
import re
import sys


def read_layers(cmake_file):
    text = open(cmake_file, encoding="utf-8").read()
    block = re.search(r"set\(QUILLAX_LAYERS\s(.*?)\)", text, re.S)
    if not block:
        sys.exit(f"{cmake_file}: no set(QUILLAX_LAYERS ...)")
    layers = {}
    problems = []
    for entry in re.findall(r'"([^"]*)"', block.group(1)):
        folder, _, below = entry.partition(":")
        folder = folder.strip()
        allowed = set(below.split())
        for name in sorted(n for n in allowed
                           if (os.path.dirname(n) if n.endswith(".h") else n) not in layers):
            problems.append(f"layer list: {folder} may include {name}, which is not below it")
        layers[folder] = allowed
    return layers, problems


def folder_of(path, src):
    return os.path.relpath(os.path.dirname(path), src).replace(os.sep, "/")


def included_file(include, including, src):
    """The file an include names, looked up as the compiler would, or None (a generated one)."""
    for base in (os.path.dirname(including), src):
        candidate = os.path.normpath(os.path.join(base, include))
        if os.path.isfile(candidate):
            return candidate
    return None


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    src = os.path.abspath(sys.argv[1])
    layers, problems = read_layers(sys.argv[2] if len(sys.argv) == 3 else
                                   os.path.join(src, "CMakeLists.txt"))
    include_line = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
    checked = 0
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            folder = folder_of(path, src)
            if folder not in layers:
                problems.append(f"{os.path.relpath(path, src)}: folder {folder} is not on the "
                                "layer list")
                continue
            with open(path, encoding="utf-8") as lines:
                for number, line in enumerate(lines, 1):
                    match = include_line.match(line)
                    if not match:
                        continue
                    target = included_file(match.group(1), path, src)
                    if target is None or not target.startswith(src + os.sep):
                        continue
                    checked += 1
                    to = folder_of(target, src)
                    header = os.path.relpath(target, src).replace(os.sep, "/")
                    if to != folder and to not in layers[folder] and header not in layers[folder]:
                        problems.append(f"{os.path.relpath(path, src)}:{number}: {folder} includes "
                                        f"{match.group(1)} ({to}), against the layer order")
    for problem in problems:
        print(problem)
    print(f"{checked} includes checked, {len(problems)} against the layer order")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
