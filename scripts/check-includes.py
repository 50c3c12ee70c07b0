#!/usr/bin/env python3
"""Checks that the tree is its own map.

Reads the table of parts in src/CMakeLists.txt (each line "#   <part>  <what>
-> <parts it may use>"), then checks:
  - every folder under src/ is a part of the table, every part a folder, and
    every part an arrow names a part of the table;
  - the arrows have no cycle;
  - docs/architecture.md holds the same table;
  - every #include in src/<part>/, quoted or angle, that resolves, with the
    include path the build gives that file (compile_commands.json), to a
    file under src/ is a header of the part itself or of a part it may use,
    directly or through the parts those use; a quoted include that resolves
    nowhere is a fault too (an angle one is a system header);
  - every target defined under src/<part>/ links only targets of the part
    itself or of parts it may use (tarkel-targets.json, which configuring
    the tests writes: every target of the build, its folder and its links).
    A shared library hands its users only its interface: linking it counts
    as using the parts of its interface include folders (tarkel_dll: device).

Usage: check-includes.py SOURCE_DIR BUILD_DIR   (BUILD_DIR: a tree configured
with the tests). Prints every fault and exits 1 when there is one; exits 2
when it cannot check (a file of the build it reads is missing).
"""
import json
import os
import re
import shlex
import sys

TABLE_LINE = re.compile(r"^#\s{3}(\w+)\s+.*?->\s+(.+)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
TARGETS_FILE = "tarkel-targets.json"
SOURCE_SUFFIXES = (".h", ".cpp", ".c")


class CannotCheck(Exception):
    """Something the check reads is missing: no verdict is possible."""


# ---- the table --------------------------------------------------------------------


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


def check_folders(parts, src):
    faults = []
    folders = {d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d))}
    for d in sorted(folders - parts.keys()):
        faults.append(f"src/{d} is not in the table of parts in src/CMakeLists.txt")
    for p in sorted(parts.keys() - folders):
        faults.append(f"the table names {p}, but there is no src/{p}")
    for p, deps in parts.items():
        for d in deps:
            if d not in parts:
                faults.append(f"{p} may use {d}, which is not a part")
    return faults


def find_cycle(parts):
    """One cycle of the arrows as a list of parts (first == last), or None."""
    state = {}  # part -> "open" while on the path, "done" after

    def visit(part, path):
        state[part] = "open"
        for dep in parts.get(part, []):
            if state.get(dep) == "open":
                return path[path.index(dep):] + [dep]
            if dep in parts and dep not in state:
                found = visit(dep, path + [dep])
                if found:
                    return found
        state[part] = "done"
        return None

    for part in parts:
        if part not in state:
            found = visit(part, [part])
            if found:
                return found
    return None


def closure(parts):
    """Every part each part may use, directly or through others."""
    reach = {}
    for part in parts:
        seen, todo = set(), list(parts[part])
        while todo:
            dep = todo.pop()
            if dep not in seen:
                seen.add(dep)
                todo += parts.get(dep, [])
        reach[part] = seen
    return reach


def check_docs(cmake_text, doc_text):
    ours = table_lines(cmake_text)
    theirs = table_lines(doc_text.replace("\n    ", "\n#   "))
    if ours == theirs:
        return []
    for a, b in zip(ours + [""] * len(theirs), theirs + [""] * len(ours)):
        if a != b:
            return ["docs/architecture.md does not hold the table of parts of src/CMakeLists.txt: "
                    f"src/CMakeLists.txt has '{a}' where docs/architecture.md has '{b}'"]
    return []


# ---- includes ---------------------------------------------------------------------


def part_of(path, src):
    rel = os.path.relpath(path, src)
    if rel == "." or rel.startswith(".."):
        return None
    return rel.split(os.sep)[0]


def include_dirs(command):
    """The folders a compile command searches, in order: (flag, folder)."""
    args = shlex.split(command)
    dirs = []
    for i, arg in enumerate(args):
        for flag in ("-iquote", "-isystem", "-I"):
            if arg == flag and i + 1 < len(args):
                dirs.append((flag, args[i + 1]))
            elif arg.startswith(flag) and len(arg) > len(flag):
                dirs.append((flag, arg[len(flag):]))
            else:
                continue
            break
    return dirs


def load_compile_commands(build, src):
    """The include path of every compiled file of a part, and of every folder
    (a header takes the paths of all compiled files of its folder)."""
    path = os.path.join(build, "compile_commands.json")
    if not os.path.isfile(path):
        raise CannotCheck(f"{path} is missing: configure {build} with this tree first "
                          "(CMAKE_EXPORT_COMPILE_COMMANDS is on in CMakeLists.txt)")
    with open(path, encoding="utf-8") as f:
        commands = json.load(f)
    file_paths, folder_paths = {}, {}
    build_src = os.path.join(build, "src")
    for entry in commands:
        file = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        # Only the parts' own targets (built under <build>/src): a test may
        # compile a part's file with an include path of its own.
        if part_of(file, src) is None or part_of(os.path.normpath(entry["directory"]), build_src) is None:
            continue
        command = entry.get("command") or " ".join(shlex.quote(a) for a in entry["arguments"])
        dirs = [(flag, os.path.normpath(os.path.join(entry["directory"], d))) for flag, d in include_dirs(command)]
        file_paths[file] = dirs
        merged = folder_paths.setdefault(os.path.dirname(file), [])
        merged += [d for d in dirs if d not in merged]
    if not file_paths:
        raise CannotCheck(f"{path} has no compiled file of src/")
    return file_paths, folder_paths


def resolve(header, quoted, folder, dirs):
    """Where the compiler finds the header: quoted includes search the file's
    own folder and every include folder, angle ones only -I and -isystem."""
    if quoted:
        search = [folder] + [d for _, d in dirs]
    else:
        search = [d for flag, d in dirs if flag != "-iquote"]
    for d in search:
        candidate = os.path.normpath(os.path.join(d, header))
        if os.path.isfile(candidate):
            return candidate
    return None


def check_includes(source, parts, reach, file_paths, folder_paths):
    src = os.path.join(source, "src")
    built = {part_of(f, src) for f in file_paths}
    compiled = {p for p in parts
                if any(n.endswith((".cpp", ".c")) for _, _, fs in os.walk(os.path.join(src, p)) for n in fs)}
    faults, checked = [], 0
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
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            file = os.path.join(folder, name)
            rel = os.path.relpath(file, source)
            with open(file, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for bracket, header in INCLUDE.findall(text):
                quoted = bracket == '"'
                if header.endswith(".moc"):
                    continue
                found = resolve(header, quoted, folder, file_paths.get(file, folder_dirs))
                if found is None:
                    if quoted:
                        checked += 1
                        faults.append(f"{rel}: \"{header}\" is on no include path of {part}")
                    continue  # a system header
                owner = part_of(found, src)
                if owner is None:
                    continue  # generated, or outside src
                checked += 1
                if owner not in allowed:
                    shown = f'"{header}"' if quoted else f"<{header}>"
                    faults.append(f"{rel}: {shown} is {os.path.relpath(found, source)} of part {owner}, "
                                  f"which {part} may not use")
    return faults, checked


# ---- links ------------------------------------------------------------------------


def load_targets(build):
    path = os.path.join(build, TARGETS_FILE)
    if not os.path.isfile(path):
        raise CannotCheck(f"{path} is missing: configure {build} with this tree and its tests "
                          "(tests/tree/CMakeLists.txt writes it)")
    with open(path, encoding="utf-8") as f:
        return {t["name"]: t for t in json.load(f)["targets"]}


def link_names(entry, targets):
    """The targets of the build a link entry names; generator expressions
    ($<LINK_ONLY:x>, $<$<BOOL:...>:x>) count with every target in them."""
    return [word for word in re.split(r"[$<>:,;\s]+", entry) if word in targets]


def faces(target, src):
    """The parts a link to the target counts as using."""
    if target["type"] == "SHARED_LIBRARY":
        interface = {part_of(os.path.normpath(d), src) for entry in target.get("interface_dirs", [])
                     for d in re.findall(r"(/[^;$<>]+)", entry)}
        interface.discard(None)
        if interface:
            return interface
    return {part_of(target["dir"], src)}


def check_links(source, parts, reach, targets):
    src = os.path.join(source, "src")
    faults, checked = [], 0
    for name, target in sorted(targets.items()):
        part = part_of(target["dir"], src)
        if part not in parts:
            continue  # not a part's target (tests, benchmarks), or a folder the table misses
        allowed = {part} | reach[part]
        for entry in target["links"]:
            for used in link_names(entry, targets):
                if used == name:
                    continue
                checked += 1
                for face in sorted(faces(targets[used], src), key=str):
                    if face is None:
                        where = os.path.relpath(targets[used]["dir"], source)
                        faults.append(f"{name} (part {part}) links {used} of {where}, which is no part")
                    elif face not in allowed:
                        faults.append(f"{name} (part {part}) links {used} of part {face}, which {part} may not use")
    return sorted(set(faults)), checked


# ---- the run ----------------------------------------------------------------------


def run(source, build):
    """All faults of the tree and a summary line."""
    src = os.path.join(source, "src")
    with open(os.path.join(src, "CMakeLists.txt"), encoding="utf-8") as f:
        cmake_text = f.read()
    with open(os.path.join(source, "docs", "architecture.md"), encoding="utf-8") as f:
        doc_text = f.read()
    parts = read_table(cmake_text)
    if not parts:
        raise CannotCheck("src/CMakeLists.txt holds no table of parts ('#   <part>  <what> -> <parts>' lines)")

    faults = check_folders(parts, src)
    cycle = find_cycle(parts)
    if cycle:
        faults.append("the arrows have a cycle: " + " -> ".join(cycle))
    faults += check_docs(cmake_text, doc_text)
    reach = closure(parts)

    file_paths, folder_paths = load_compile_commands(build, src)
    include_faults, includes = check_includes(source, parts, reach, file_paths, folder_paths)
    link_faults, links = check_links(source, parts, reach, load_targets(build))
    faults += include_faults + link_faults
    return faults, f"{len(parts)} parts, {includes} includes, {links} links, every one along an arrow"


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        return 2
    source, build = (os.path.abspath(a) for a in argv[1:])
    try:
        faults, summary = run(source, build)
    except CannotCheck as e:
        print(f"check-includes: cannot check: {e}")
        return 2
    for fault in faults:
        print(f"check-includes: {fault}")
    if not faults:
        print(f"check-includes: {summary}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
