#!/usr/bin/env python3
"""The figures and the gate of tools/coverage.sh.

Reads what `llvm-cov show` prints for the program's files (line counts and
branch counts, template instantiations added together) and checks it against
tools/tables/coverage_exclusions.txt:

- every line that has code and that no test reached must be explained by an
  entry of the list (a whole file, a function, or the line's exact text);
- every outcome of a branch (true or false) that no test took must be
  explained too (a `branch` entry, or the whole file, function or line);
- every entry must still explain something: an entry whose file, function,
  text or branch no longer exists, or whose lines are now reached, is stale.

It prints line and branch coverage for each program file, then every
unreached line and untaken branch outcome with its reason, and exits with 1
when anything is unexplained or stale.

Usage: coverage_report.py ROOT EXCLUSIONS SHOW_TEXT EXPORT_JSON FILE...
  SHOW_TEXT   output of `llvm-cov show -show-branches=count
              -show-instantiations=false` over the program's files
  EXPORT_JSON output of `llvm-cov export` (for the functions' extents and
              the branches' end columns)
  FILE...     the program's files, relative to ROOT
"""

import json
import os
import re
import sys

from entry_file import entry_lines

LINE = re.compile(r"^ *(\d+)\|\s*([0-9.]+[kMGTPE]?)?\|(.*)$")
BRANCH = re.compile(r"^\s*\|\s*Branch \((\d+):(\d+)\): \[(?:True: ([0-9.]+[kMGTPE]?), "
                    r"False: ([0-9.]+[kMGTPE]?)|(Folded - Ignored))\]")


def read_exclusions(path):
    """The entries of the list: dicts with `kind`, `file` and the keys of
    their kind, `why` and `at` (the entry's first line in the list)."""
    entries = []
    entry = None
    key = None
    for number, text in entry_lines(path):
        if text is None:
            entry = key = None
            continue
        if text[0].isspace():
            if entry is None or key is None:
                sys.exit(f"{path}:{number}: a continuation line outside an entry")
            entry[key] += " " + text.strip()
            continue
        key, _, value = text.partition(":")
        key = key.strip()
        value = value.strip()
        if entry is None:
            if key not in ("file", "function", "line", "branch"):
                sys.exit(f"{path}:{number}: an entry starts with file:, function:, "
                         f"line: or branch:, not {key}:")
            entry = {"kind": key, "at": number}
            entries.append(entry)
            if key == "function":
                entry["file"], _, entry["function"] = value.partition(" ")
                entry["function"] = entry["function"].strip()
            else:
                entry["file"] = value
            continue
        if key not in ("text", "condition", "outcome", "why") or key in entry:
            sys.exit(f"{path}:{number}: unexpected {key}:")
        entry[key] = value
    needed = {"file": [], "function": [], "line": ["text"],
              "branch": ["text", "condition", "outcome"]}
    for entry in entries:
        for key in needed[entry["kind"]] + ["why"]:
            if not entry.get(key):
                sys.exit(f"{path}:{entry['at']}: the {entry['kind']} entry has no {key}:")
        if entry["kind"] == "branch" and entry["outcome"] not in ("true", "false"):
            sys.exit(f"{path}:{entry['at']}: outcome: is true or false")
    return entries


def source_file(root, name):
    """The program file, relative to ROOT, that `name` (perhaps a staged
    header's link in the build folder) stands for."""
    real = os.path.realpath(name)
    return os.path.relpath(real, root)


def read_show(root, path):
    """{file: {"lines": {line: (count_is_zero, text)}, "branches": {(line,
    col): [true_taken, false_taken]}}} from llvm-cov show's text."""
    files = {}
    current = None
    last_line = None
    with open(path, encoding="utf-8", errors="replace") as stream:
        for raw in stream:
            text = raw.rstrip("\n")
            if text.startswith("/") and text.endswith(":"):
                current = files.setdefault(source_file(root, text[:-1]),
                                           {"lines": {}, "branches": {}})
                continue
            if current is None:
                continue
            match = LINE.match(text)
            if match:
                last_line = int(match.group(1))
                count = match.group(2)
                # A header staged in two include folders has two sections:
                # a line is reached when either section reached it.
                zero = None if count is None else count == "0"
                before = current["lines"].get(last_line, (None, ""))[0]
                if before is not None:
                    zero = before if zero is None else before and zero
                current["lines"][last_line] = (zero, match.group(3))
                continue
            match = BRANCH.match(text)
            if match:
                if match.group(5):  # a condition fixed at compile time
                    continue
                where = (int(match.group(1)), int(match.group(2)))
                taken = current["branches"].setdefault(where, [False, False])
                taken[0] = taken[0] or match.group(3) != "0"
                taken[1] = taken[1] or match.group(4) != "0"
    return files


def read_export(root, path, demangled):
    """The functions' line extents per file, and each branch's end column."""
    with open(path, encoding="utf-8") as stream:
        data = json.load(stream)["data"][0]
    extents = {}
    for function in data["functions"]:
        name = demangled.get(function["name"], function["name"])
        # Internal functions are named "file.cpp:mangled".
        own = [r for r in function["regions"] if r[5] == 0]
        if not own:
            continue
        file = source_file(root, function["filenames"][0])
        first = min(r[0] for r in own)
        last = max(r[2] for r in own)
        extents.setdefault(file, []).append((name, first, last))
    ends = {}
    for entry in data["files"]:
        file = source_file(root, entry["filename"])
        for branch in entry["branches"]:
            ends.setdefault(file, {})[(branch[0], branch[1])] = (branch[2], branch[3])
    return extents, ends


def demangle(names):
    import subprocess
    result = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True,
                            text=True, check=True)
    return dict(zip(names, result.stdout.split("\n")))


def short_name(demangled):
    """"physlaw::stream::(anonymous namespace)::make_byte_classes()" ->
    "make_byte_classes"; template arguments and parameters dropped."""
    name = demangled.replace("(anonymous namespace)", "").partition("(")[0]
    depth = 0
    plain = ""
    for char in name:
        if char == "<":
            depth += 1
        elif char == ">":
            depth -= 1
        elif depth == 0:
            plain += char
    return plain.rpartition("::")[2].strip()


def percent(done, total):
    return "     -" if total == 0 else f"{100.0 * done / total:6.2f}"


def main():
    root, exclusions_path, show_path, export_path = sys.argv[1:5]
    root = os.path.realpath(root)
    program_files = sys.argv[5:]
    entries = read_exclusions(exclusions_path)
    shown = read_show(root, show_path)

    raw_names = json.load(open(export_path, encoding="utf-8"))["data"][0]["functions"]
    mangled = sorted({f["name"].split(":")[-1] for f in raw_names})
    demangled_of = demangle(mangled)
    demangled = {f["name"]: short_name(demangled_of[f["name"].split(":")[-1]])
                 for f in raw_names}
    extents, ends = read_export(root, export_path, demangled)

    used = set()
    problems = []
    explained = []  # (file, line, what, why)

    def entries_for(file, kind):
        return [(i, e) for i, e in enumerate(entries) if e["file"] == file and e["kind"] == kind]

    def function_at(file, line, name):
        return any(n == name and first <= line <= last for n, first, last in extents.get(file, []))

    def explanation(file, line, text):
        """The index and entry of the list that explains an unreached line."""
        for i, e in entries_for(file, "file"):
            return i, e
        for i, e in entries_for(file, "function"):
            if function_at(file, line, e["function"]):
                return i, e
        for i, e in entries_for(file, "line"):
            if e["text"] == text.strip():
                return i, e
        return None, None

    print(f"{'file':40} {'lines':>13} {'line %':>7} {'branches':>13} {'branch %':>8}")
    totals = [0, 0, 0, 0]
    for file in program_files:
        data = shown.get(file)
        if data is None:
            whole = entries_for(file, "file")
            if whole:
                used.add(whole[0][0])
                print(f"{file:40} {'not built here: ' + whole[0][1]['why'][:60]}")
            elif file.endswith(".cpp"):
                problems.append(f"{file}: no coverage data (not built, or no test links it)")
            continue
        lines = data["lines"]
        executable = [n for n, (zero, _) in lines.items() if zero is not None]
        reached = [n for n in executable if not lines[n][0]]
        outcomes = 2 * len(data["branches"])
        taken = sum(t + f for t, f in data["branches"].values())
        totals = [totals[0] + len(reached), totals[1] + len(executable),
                  totals[2] + taken, totals[3] + outcomes]
        print(f"{file:40} {len(reached):6}/{len(executable):<6} {percent(len(reached), len(executable))}"
              f"  {taken:6}/{outcomes:<6} {percent(taken, outcomes)}")

        for n in sorted(executable):
            zero, text = lines[n]
            if not zero:
                continue
            i, e = explanation(file, n, text)
            if e is None:
                problems.append(f"{file}:{n}: reached by no test and not in the list: {text.strip()}")
            else:
                used.add(i)
                explained.append((file, n, "line " + text.strip(), e["why"]))

        for (n, col), (t, f) in sorted(data["branches"].items()):
            text = lines.get(n, (None, ""))[1]
            end = ends.get(file, {}).get((n, col))
            if end is not None and end[0] == n:
                condition = text[col - 1:end[1] - 1]
            else:
                condition = text[col - 1:]
            for outcome, done in (("true", t), ("false", f)):
                if done:
                    continue
                what = f"branch {condition.strip()} never {outcome}"
                i, e = None, None
                for j, b in entries_for(file, "branch"):
                    if b["text"] == text.strip() and b["condition"] == condition.strip() and \
                            b["outcome"] == outcome:
                        i, e = j, b
                        break
                if e is None and lines.get(n, (None, ""))[0]:
                    i, e = explanation(file, n, text)  # the line itself is unreached
                if e is None:
                    for j, b in entries_for(file, "file") + entries_for(file, "function"):
                        if b["kind"] == "file" or function_at(file, n, b["function"]):
                            i, e = j, b
                            break
                if e is None:
                    problems.append(f"{file}:{n}: {what} (not in the list): {text.strip()}")
                else:
                    used.add(i)
                    explained.append((file, n, what, e["why"]))

    print(f"{'all program files':40} {totals[0]:6}/{totals[1]:<6} {percent(totals[0], totals[1])}"
          f"  {totals[2]:6}/{totals[3]:<6} {percent(totals[2], totals[3])}")

    print("\nUnreached lines and untaken branch outcomes, with their reasons:")
    for file, n, what, why in explained:
        print(f"  {file}:{n}: {what}\n      {why}")

    for i, e in enumerate(entries):
        if i not in used:
            what = e.get("function") or e.get("text") or "the whole file"
            if e["kind"] == "branch":
                what = f"{e['text']} / {e['condition']} never {e['outcome']}"
            problems.append(f"{exclusions_path}:{e['at']}: stale {e['kind']} entry for "
                            f"{e['file']} ({what}): it explains nothing unreached any more")
    if problems:
        print("\nFAILED:")
        for problem in problems:
            print(f"  {problem}")
        return 1
    print("\nEvery unreached line and untaken branch outcome is in the list with its reason.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
