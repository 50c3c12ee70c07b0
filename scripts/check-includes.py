#!/usr/bin/env python3
"""Checks that the tree is its own map.

Reads the table of parts in src/CMakeLists.txt (each line "#   <part>  <what>
-> <parts it may use>"), then checks:
  - every folder under src/ is a part of the table, and every part a folder;
  - the arrows have no cycle;
  - docs/architecture.md holds the same table;
  - every quoted #include in src/<part>/ resolves, with the include path the
    build gives that file (compile_commands.json), to a header of the part
    itself or of a part it may use, directly or through the parts those use.

Usage: check-includes.py SOURCE_DIR BUILD_DIR   (BUILD_DIR: a configured tree
with compile_commands.json). Prints every fault, exits 1 when there is one.
"""
import json
import os
import re
import shlex
import sys

TABLE_LINE = re.compile(r"^#\s{3}(\w+)\s+.*?->\s+(.+)$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def read_table(text):
    parts = {}
    for line in text.splitlines():
        m = TABLE_LINE.match(line)
        if m:
            uses = re.sub(r"\(.*?\)", "", m.group(2))
            deps = [d.strip() for d in uses.split(",") if d.strip() and d.strip() != "nothing"]
            parts[m.group(1)] = deps
    return parts


def table_lines(text):
    return [line.lstrip("# ").rstrip() for line in text.splitlines() if TABLE_LINE.match(line)]


def closure(parts):
    reach = {}

    def visit(part, path):
        if part in path:
            raise ValueError("cycle: " + " -> ".join(path + [part]))
        if part in reach:
            return reach[part]
        found = set()
        for dep in parts.get(part, []):
            found |= {dep} | visit(dep, path + [part])
        reach[part] = found
        return found

    for part in parts:
        visit(part, [])
    return reach


def part_of(path, src):
    rel = os.path.relpath(path, src)
    if rel.startswith(".."):
        return None
    return rel.split(os.sep)[0]


def include_dirs(command):
    args = shlex.split(command)
    dirs = []
    for i, arg in enumerate(args):
        if arg in ("-I", "-isystem") and i + 1 < len(args):
            dirs.append((arg, args[i + 1]))
        elif arg.startswith("-I"):
            dirs.append(("-I", arg[2:]))
    return [d for flag, d in dirs if flag == "-I"]


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    source, build = (os.path.abspath(a) for a in sys.argv[1:])
    src = os.path.join(source, "src")
    faults = []
    cmake_text = open(os.path.join(src, "CMakeLists.txt"), encoding="utf-8").read()
    parts = read_table(cmake_text)
    folders = {d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d))}
    for d in sorted(folders - parts.keys()):
        faults.append(f"src/{d} is not in the table of parts in src/CMakeLists.txt")
    for p in sorted(parts.keys() - folders):
        faults.append(f"the table names {p}, but there is no src/{p}")
    for p, deps in parts.items():
        for d in deps:
            if d not in parts:
                faults.append(f"{p} may use {d}, which is not a part")
    try:
        reach = closure(parts)
    except ValueError as e:
        print(f"check-includes: {e}")
        return 1
    doc = os.path.join(source, "docs", "architecture.md")
    if table_lines(cmake_text) != table_lines(open(doc, encoding="utf-8").read().replace("\n    ", "\n#   ")):
        faults.append("docs/architecture.md does not hold the table of parts of src/CMakeLists.txt")

    # The include path of every compiled file, from the build's compile
    # commands; a header takes the paths of all compiled files of its folder.
    commands = json.load(open(os.path.join(build, "compile_commands.json"), encoding="utf-8"))
    file_paths = {}
    folder_paths = {}
    build_src = os.path.join(build, "src")
    for entry in commands:
        file = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        # Only the parts' own targets (built under <build>/src): a test may
        # compile a part's file with an include path of its own.
        if part_of(file, src) is None or part_of(os.path.normpath(entry["directory"]), build_src) is None:
            continue
        command = entry.get("command") or " ".join(shlex.quote(a) for a in entry["arguments"])
        dirs = [os.path.normpath(os.path.join(entry["directory"], d)) for d in include_dirs(command)]
        file_paths[file] = dirs
        merged = folder_paths.setdefault(os.path.dirname(file), [])
        merged += [d for d in dirs if d not in merged]

    built = {part_of(f, src) for f in file_paths}
    compiled = {p for p in parts
                if any(n.endswith((".cpp", ".c")) for _, _, fs in os.walk(os.path.join(src, p)) for n in fs)}
    checked = 0
    for folder, _, files in os.walk(src):
        part = part_of(folder, src)
        if part is None or part not in parts:
            continue
        if part in compiled and part not in built:
            continue  # not part of this build (a configuration without the console)
        # A folder without compiled files (a header-only part, a folder of
        # headers) takes the paths of its nearest compiled ancestor.
        probe = folder
        while probe not in folder_paths and probe.startswith(src) and probe != src:
            probe = os.path.dirname(probe)
        folder_dirs = folder_paths.get(probe, [])
        allowed = {part} | reach[part]
        for name in sorted(files):
            if not name.endswith((".h", ".cpp", ".c")):
                continue
            file = os.path.join(folder, name)
            text = open(file, encoding="utf-8", errors="replace").read()
            for header in INCLUDE.findall(text):
                if header.endswith(".moc"):
                    continue
                found = None
                for d in [folder] + file_paths.get(file, folder_dirs):
                    candidate = os.path.normpath(os.path.join(d, header))
                    if os.path.isfile(candidate):
                        found = candidate
                        break
                checked += 1
                rel = os.path.relpath(file, source)
                if found is None:
                    faults.append(f"{rel}: \"{header}\" is on no include path of {part}")
                    continue
                owner = part_of(found, src)
                if owner is None:
                    continue  # generated, outside src
                if owner not in allowed:
                    faults.append(f"{rel}: includes {os.path.relpath(found, source)} of part {owner}, "
                                  f"which {part} may not use")
    for fault in faults:
        print(f"check-includes: {fault}")
    if not faults:
        print(f"check-includes: {len(parts)} parts, {checked} includes, every one along an arrow")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
