#!/usr/bin/env python3
"""The tree's checks fail where they should: each fault is planted in a small
tree of its own (four parts, their table in src/CMakeLists.txt and
docs/architecture.md, the compile commands and target list a build would
write), and scripts/check-includes.py must name exactly that fault; the clean
tree must pass. scripts/format.sh must name a misformatted file, and
scripts/tidy.sh with the tree's .clang-tidy a fault in a source of src/ and in
a header it includes.

Run by ctest as tree_check_faults; by hand: python3 tests/tree/check_faults_test.py
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("TARKEL_SOURCE_DIR") or os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))))
CHECK = os.path.join(SOURCE, "scripts", "check-includes.py")
FORMAT = os.path.join(SOURCE, "scripts", "format.sh")
TIDY = os.path.join(SOURCE, "scripts", "tidy.sh")

# part: (what, arrows, the files of the part {name: text}, extra include folders)
PARTS = {
    "base": ("the bottom", "nothing", {"base.h": "int Base();\n", "base.cpp": '#include "base.h"\n'}, []),
    "mid": ("the middle", "base", {"mid.h": '#include "base.h"\n', "mid.cpp": '#include "mid.h"\n'}, ["base"]),
    "top": ("the top", "mid", {"top.cpp": '#include "mid.h"\n#include <base.h>\n#include <vector>\n'},
            ["mid", "base"]),
    "side": ("beside the middle", "base", {"side.cpp": '#include "base.h"\n#include <string>\n'}, ["base"]),
}
# name: (folder, type, links, interface include folders)
TARGETS = {
    "base_lib": ("src/base", "STATIC_LIBRARY", [], ["$<BUILD_INTERFACE:{src}/base>"]),
    "mid_lib": ("src/mid", "STATIC_LIBRARY", ["base_lib"], []),
    # A shared library whose users see only the base's headers.
    "mid_dll": ("src/mid", "SHARED_LIBRARY", ["$<LINK_ONLY:mid_lib>"],
                ["$<BUILD_INTERFACE:{src}/base>", "$<INSTALL_INTERFACE:include>"]),
    "top_lib": ("src/top", "STATIC_LIBRARY", ["mid_lib", "Qt6::Core"], []),
    "side_lib": ("src/side", "STATIC_LIBRARY", ["$<LINK_ONLY:base_lib>", "mid_dll", "::@(0x1234);base_lib;::@"], []),
    "fake_lib": ("tests/fake", "STATIC_LIBRARY", ["base_lib"], []),
}


def row(part, uses, prefix=""):
    """A line of the table, as src/CMakeLists.txt ("#   ") or the docs ("    ") indent it."""
    return f"{prefix}{part:<6}{PARTS[part][0]:<20}-> {uses}"


def table(prefix):
    return "".join(row(part, uses, prefix) + "\n" for part, (_, uses, _, _) in PARTS.items())


def change_arrows(tree, part, uses, where=(("src/CMakeLists.txt", "#   "), ("docs/architecture.md", "    "))):
    for rel, prefix in where:
        tree.edit(rel, row(part, PARTS[part][1], prefix) + "\n", row(part, uses, prefix) + "\n")


class Tree:
    """The fixture: a source tree with a configured build folder inside."""

    def __init__(self, root):
        self.root = root
        self.src = os.path.join(root, "src")
        self.build = os.path.join(root, "build")
        os.makedirs(os.path.join(root, "docs"))
        os.makedirs(self.build)
        self.write("src/CMakeLists.txt", "# The parts:\n#\n" + table("#   ") + "#\nadd_subdirectory(base)\n")
        self.write("docs/architecture.md", "# Parts\n\n## The table\n\n" + table("    ") + "\n## More\n")
        self.commands = []
        for part, (_, _, files, extra) in PARTS.items():
            for name, text in files.items():
                self.write(f"src/{part}/{name}", text)
                if name.endswith(".cpp"):
                    self.compile(part, name, [part] + extra)
        self.targets = {name: {"name": name, "dir": os.path.join(root, folder), "type": kind,
                               "links": list(links), "interface_dirs": [d.format(src=self.src) for d in dirs]}
                        for name, (folder, kind, links, dirs) in TARGETS.items()}
        self.save()

    def write(self, rel, text):
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    def edit(self, rel, old, new):
        path = os.path.join(self.root, rel)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        assert old in text, f"{old!r} not in {rel}"
        with open(path, "w", encoding="utf-8") as f:
            f.write(text.replace(old, new))

    def compile(self, part, name, include_parts):
        flags = " ".join(f"-I{os.path.join(self.src, p)}" for p in include_parts)
        self.commands.append({"directory": os.path.join(self.build, "src", part),
                              "command": f"/usr/bin/c++ {flags} -isystem /usr/include/qt6 -o {name}.o "
                                         f"-c {os.path.join(self.src, part, name)}",
                              "file": os.path.join(self.src, part, name)})

    def give_include_path(self, part, *extra):
        """The part's files get the include folders of other parts (as a link
        would give them)."""
        for entry in self.commands:
            if entry["file"].startswith(os.path.join(self.src, part) + os.sep):
                entry["command"] = entry["command"].replace(
                    " -isystem", "".join(f" -I{os.path.join(self.src, p)}" for p in extra) + " -isystem")
        self.save()

    def save(self):
        with open(os.path.join(self.build, "compile_commands.json"), "w", encoding="utf-8") as f:
            json.dump(self.commands, f)
        with open(os.path.join(self.build, "tarkel-targets.json"), "w", encoding="utf-8") as f:
            json.dump({"targets": list(self.targets.values())}, f)

    def check(self):
        run = subprocess.run([sys.executable, CHECK, self.root, self.build], capture_output=True, text=True)
        return run.returncode, run.stdout.splitlines()


# ---- the planted faults: (name, what to do to the tree, exit status, the lines it must print) ----


def quoted_include(tree):
    tree.give_include_path("side", "mid")
    tree.edit("src/side/side.cpp", '#include "base.h"', '#include "mid.h"')


def angle_include(tree):
    tree.give_include_path("side", "mid")
    tree.edit("src/side/side.cpp", "#include <string>", "#include <mid.h>")


def angle_include_in_header(tree):
    tree.write("src/side/side.h", "#include <mid.h>\n")
    tree.give_include_path("side", "mid")


def include_on_no_path(tree):
    tree.edit("src/side/side.cpp", '#include "base.h"', '#include "mid.h"')


def forbidden_link(tree):
    tree.targets["side_lib"]["links"].append("mid_lib")
    tree.save()


def forbidden_link_in_expression(tree):
    tree.targets["base_lib"]["links"].append("$<$<BOOL:ON>:$<LINK_ONLY:top_lib>>")
    tree.save()


def shared_library_beyond_arrows(tree):
    tree.targets["mid_dll"]["interface_dirs"] = [f"$<BUILD_INTERFACE:{tree.src}/mid>"]
    tree.save()


def link_to_no_part(tree):
    tree.targets["top_lib"]["links"].append("fake_lib")
    tree.save()


def cycle(tree):
    change_arrows(tree, "base", "side")


def docs_mismatch(tree):
    change_arrows(tree, "top", "side", where=[("docs/architecture.md", "    ")])


def folder_not_in_table(tree):
    tree.write("src/extra/extra.h", "int Extra();\n")


def part_without_folder(tree):
    shutil.rmtree(os.path.join(tree.src, "side"))
    tree.targets.pop("side_lib")
    tree.commands = [c for c in tree.commands if "/side/" not in c["file"]]
    tree.save()


def arrow_to_no_part(tree):
    change_arrows(tree, "side", "base, gone")


def no_compile_commands(tree):
    os.remove(os.path.join(tree.build, "compile_commands.json"))


def no_target_list(tree):
    os.remove(os.path.join(tree.build, "tarkel-targets.json"))


FAULTS = [
    (quoted_include, 1, ['src/side/side.cpp: "mid.h" is src/mid/mid.h of part mid, which side may not use']),
    (angle_include, 1, ["src/side/side.cpp: <mid.h> is src/mid/mid.h of part mid, which side may not use"]),
    (angle_include_in_header, 1, ["src/side/side.h: <mid.h> is src/mid/mid.h of part mid, which side may not use"]),
    (include_on_no_path, 1, ['src/side/side.cpp: "mid.h" is on no include path of side']),
    (forbidden_link, 1, ["side_lib (part side) links mid_lib of part mid, which side may not use"]),
    (forbidden_link_in_expression, 1, ["base_lib (part base) links top_lib of part top, which base may not use"]),
    (shared_library_beyond_arrows, 1, ["side_lib (part side) links mid_dll of part mid, which side may not use"]),
    (link_to_no_part, 1, ["top_lib (part top) links fake_lib of tests/fake, which is no part"]),
    (cycle, 1, ["the arrows have a cycle: base -> side -> base"]),
    (docs_mismatch, 1, ["docs/architecture.md does not hold the table of parts of src/CMakeLists.txt: "
                        f"src/CMakeLists.txt has '{row('top', 'mid')}' "
                        f"where docs/architecture.md has '{row('top', 'side')}'"]),
    (folder_not_in_table, 1, ["src/extra is not in the table of parts in src/CMakeLists.txt"]),
    (part_without_folder, 1, ["the table names side, but there is no src/side"]),
    (arrow_to_no_part, 1, ["side may use gone, which is not a part"]),
    (no_compile_commands, 2, ["cannot check: {build}/compile_commands.json is missing"]),
    (no_target_list, 2, ["cannot check: {build}/tarkel-targets.json is missing"]),
]


class IncludeCheckFaults(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory(prefix="tarkel-tree-")
        self.addCleanup(scratch.cleanup)
        self.tree = Tree(scratch.name)

    def test_clean_tree_passes(self):
        status, lines = self.tree.check()
        self.assertEqual((status, lines), (0, ["check-includes: 4 parts, 6 includes, 6 links, every one along an arrow"]))

    def test_each_planted_fault_is_named(self):
        for plant, want_status, want in FAULTS:
            with self.subTest(plant.__name__):
                self.setUp()
                plant(self.tree)
                status, lines = self.tree.check()
                want_lines = ["check-includes: " + w.format(build=self.tree.build) for w in want]
                self.assertEqual(status, want_status, lines)
                if want_status == 2:  # no verdict: the reason, starting with the missing file
                    self.assertEqual(len(lines), 1, lines)
                    self.assertTrue(lines[0].startswith(want_lines[0]), lines)
                else:  # exactly the planted fault, nothing else
                    self.assertEqual(lines, want_lines)


class FormatCheckFaults(unittest.TestCase):
    def run_format(self, text):
        with tempfile.TemporaryDirectory(prefix="tarkel-format-") as scratch:
            path = os.path.join(scratch, "planted.cpp")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            run = subprocess.run([FORMAT, path], capture_output=True, text=True)
            return run.returncode, run.stdout + run.stderr, path

    def test_misformatted_file_is_named(self):
        status, output, path = self.run_format("int  Twice( int x ){\nreturn 2*x;}\n")
        self.assertEqual(status, 1, output)
        self.assertIn(f"{path}:1:4: error: code should be clang-formatted", output)
        self.assertIn("1 of 1 file(s) differ from .clang-format", output)

    def test_formatted_file_passes(self):
        status, output, _ = self.run_format("int Twice(int x) { return 2 * x; }\n")
        self.assertEqual(status, 0, output)



class TidyCheckFaults(unittest.TestCase):
    """scripts/tidy.sh and .clang-tidy, copied into a tree of one part whose
    compile_commands.json compiles one file."""

    def run_tidy(self, files):
        with tempfile.TemporaryDirectory(prefix="tarkel-tidy-") as scratch:
            os.makedirs(os.path.join(scratch, "scripts"))
            shutil.copy(TIDY, os.path.join(scratch, "scripts"))
            shutil.copy(os.path.join(SOURCE, ".clang-tidy"), scratch)
            shutil.copy(os.path.join(SOURCE, ".clang-format"), scratch)
            part = os.path.join(scratch, "src", "part")
            os.makedirs(part)
            for name, text in files.items():
                with open(os.path.join(part, name), "w", encoding="utf-8") as f:
                    f.write(text)
            build = os.path.join(scratch, "build")
            os.makedirs(build)
            source = os.path.join(part, "part.cpp")
            with open(os.path.join(build, "compile_commands.json"), "w", encoding="utf-8") as f:
                json.dump([{"directory": build, "file": source,
                            "command": f"clang++ -std=c++20 -I{part} -c {source} -o part.o"}], f)
            run = subprocess.run([os.path.join(scratch, "scripts", "tidy.sh"), build],
                                 capture_output=True, text=True)
            return run.returncode, run.stdout + run.stderr, part

    CLEAN = '#include <string>\n#include <utility>\nstd::string Keep(std::string s) { return s; }\n'

    def test_planted_faults_are_named(self):
        # part.cpp: a moved-from string used again; part.h: a memset whose
        # value and length are swapped.
        header = ("#include <cstring>\n"
                  "inline void Clear(char (&buffer)[8]) { std::memset(buffer, sizeof buffer, 0); }\n")
        source = ('#include "part.h"\n#include <string>\n#include <utility>\n'
                  "std::size_t Twice(std::string s) {\n"
                  "    std::string t = std::move(s);\n"
                  "    return s.size() + t.size();\n"
                  "}\n")
        status, output, part = self.run_tidy({"part.cpp": source, "part.h": header})
        self.assertEqual(status, 1, output)
        self.assertRegex(output, rf"{part}/part\.cpp:6:12: error: 's' used after it was moved .*\[bugprone-use-after-move")
        self.assertRegex(output, rf"{part}/part\.h:2:.*\[bugprone-suspicious-memset-usage")
        self.assertIn("tidy.sh: 2 finding(s) in the 1 file(s) checked", output)

    def test_clean_file_passes(self):
        status, output, _ = self.run_tidy({"part.cpp": self.CLEAN})
        self.assertEqual(status, 0, output)
        self.assertIn("1 file(s) of src/ clean under .clang-tidy", output)


if __name__ == "__main__":
    unittest.main(verbosity=2)
