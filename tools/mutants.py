#!/usr/bin/env python3
"""Planted faults: the runner behind tools/mutants.sh.

Each entry of tools/tables/mutants.txt names a program file, a text that occurs in
it exactly once, the text that replaces it (the planted fault) and the
behaviour the fault breaks. The runner plants one fault at a time in a clean
copy of the tracked files (build-mutants/source, with its own build folder
build-mutants/source/build, so that each rebuild is incremental), rebuilds,
and runs the unit, black-box and terminal tests against it: a fault that
makes a test fail or time out is caught ("killed"); one that passes every
test survives. A fault whose copy does not build is an error of the table.

Usage: mutants.py ROOT [--all | --sample K | --entry N...] [--jobs J]
  --sample K   K entries chosen by hashing the commit id (HEAD), so that
               each commit tries another share of the table
  --entry N    the entries with these numbers (1 is the first of the table)
  --all        every entry
Every entry's text is checked against its file first, whatever runs: an
entry that no longer matches exactly once fails the run before anything is
built.
"""

import hashlib
import os
import re
import shutil
import signal
import subprocess
import sys
import time

from entry_file import entry_lines

# A test that takes longer than this in the clean copy runs only after all
# the quicker ones have passed: most faults are caught in the first phase.
SLOW_TEST_SECONDS = 1.0
TEST_TIMEOUT_SECONDS = 60
BUILD_TIMEOUT_SECONDS = 600


def fail(message):
    print(f"mutants: {message}", file=sys.stderr)
    sys.exit(1)


def read_table(path):
    entries = []
    entry = None
    last = None
    for number, line in entry_lines(path):
        if line is None:
            entry = None
            continue
        if line.startswith("  | ") or line == "  |":
            # The text of find: or plant: goes on in the next line.
            if entry is None or last not in ("find", "plant"):
                fail(f"{path}:{number}: a continuation line after no find: or plant:")
            entry[last] += "\n" + line[4:]
            continue
        key, sep, value = line.partition(": ")
        if not sep and line.endswith(":"):
            key, value = line[:-1], ""
        if key not in ("file", "find", "plant", "breaks"):
            fail(f"{path}:{number}: expected file:, find:, plant: or breaks:, got {line!r}")
        if key == "file":
            if entry is not None:
                fail(f"{path}:{number}: an entry starts after a blank line")
            entry = {"at": number, "file": value.strip()}
            entries.append(entry)
            last = key
            continue
        if entry is None or key in entry:
            fail(f"{path}:{number}: {key}: outside an entry, or twice")
        entry[key] = value if key in ("find", "plant") else value.strip()
        last = key
    for entry in entries:
        for key in ("find", "plant", "breaks"):
            if key not in entry:
                fail(f"{path}:{entry['at']}: the entry has no {key}:")
    return entries


def check_table(root, entries, table):
    """Every entry must match its file exactly once and change it."""
    problems = []
    for index, entry in enumerate(entries, 1):
        path = os.path.join(root, entry["file"])
        where = f"{table}:{entry['at']} (entry {index}, {entry['file']})"
        if not os.path.isfile(path):
            problems.append(f"{where}: no such file")
            continue
        with open(path, encoding="utf-8") as stream:
            count = stream.read().count(entry["find"])
        if count != 1:
            problems.append(f"{where}: the text occurs {count} times, not once: {entry['find']!r}")
        if entry["find"] == entry["plant"]:
            problems.append(f"{where}: the replacement is the text itself")
    return problems


def tracked_files(root):
    listing = subprocess.run(["git", "-C", root, "ls-files", "-z"], capture_output=True,
                             check=True).stdout
    return [name for name in listing.decode().split("\0") if name]


def write_if_different(path, content):
    try:
        with open(path, "rb") as stream:
            if stream.read() == content:
                return
    except FileNotFoundError:
        os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as stream:
        stream.write(content)


def sync_copy(root, copy):
    """The copy holds the tracked files of ROOT as they are in the working
    tree (uncommitted changes included); unchanged files keep their times,
    so that the copy's build stays incremental from one run to the next."""
    names = tracked_files(root)
    if not names:
        fail(f"git lists no files in {root}")
    for name in names:
        source = os.path.join(root, name)
        if os.path.islink(source) or not os.path.isfile(source):
            continue
        with open(source, "rb") as stream:
            write_if_different(os.path.join(copy, name), stream.read())
        shutil.copymode(source, os.path.join(copy, name))


def run(command, cwd, timeout, env=None):
    """(exit status or None on timeout, output, seconds)."""
    start = time.monotonic()
    try:
        result = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, errors="replace",
                                timeout=timeout, env=env)
        return result.returncode, result.stdout, time.monotonic() - start
    except subprocess.TimeoutExpired as expired:
        output = expired.stdout or ""
        if isinstance(output, bytes):
            output = output.decode(errors="replace")
        return None, output, time.monotonic() - start


def build(copy):
    return run(["cmake", "--build", "--preset", "default"], copy, BUILD_TIMEOUT_SECONDS)


def slow_tests(copy):
    """The tests that took longer than SLOW_TEST_SECONDS in the clean run,
    from CTest's own record of their times."""
    costs = os.path.join(copy, "build", "Testing", "Temporary", "CTestCostData.txt")
    slow = []
    try:
        with open(costs, encoding="utf-8") as stream:
            for line in stream:
                parts = line.split()
                if len(parts) == 3 and float(parts[2]) > SLOW_TEST_SECONDS:
                    slow.append(parts[0])
    except FileNotFoundError:
        pass
    return slow


FAILURE = re.compile(r"Test +#\d+: (\S+) \.*\**(Failed|Timeout|Exception|Not Run)")


def kill_strays(folder):
    """Ends every process started from FOLDER that outlived its test: the
    harness gives each program it starts a process group of its own, so a
    test killed at the first failure leaves its program running, and a
    planted fault may make that program spin for good."""
    marker = os.path.join(os.path.realpath(folder), "")
    for _ in range(10):
        found = False
        for name in os.listdir("/proc"):
            if not name.isdigit() or int(name) == os.getpid():
                continue
            try:
                with open(f"/proc/{name}/cmdline", "rb") as stream:
                    arguments = stream.read().decode(errors="replace")
            except OSError:
                continue
            if marker in arguments:
                found = True
                try:
                    os.kill(int(name), signal.SIGKILL)
                except ProcessLookupError:
                    pass
        if not found:
            return
        time.sleep(0.05)


def run_until_failure(command, cwd, timeout):
    """Runs ctest and ends it, with every test it runs, at the first failure
    it reports (--stop-on-failure would wait for the tests already running).
    (caught, what caught it, seconds)."""
    start = time.monotonic()
    process = subprocess.Popen(command, cwd=cwd, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, errors="replace",
                               start_new_session=True)
    caught, what = False, ""
    deadline = start + timeout
    try:
        for line in process.stdout:
            match = FAILURE.search(line)
            if match:
                caught, what = True, f"{match.group(1)} ({match.group(2).lower()})"
                break
            if time.monotonic() > deadline:
                caught, what = True, "the tests' time limit"
                break
    finally:
        if process.poll() is None:
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        process.wait()
        kill_strays(cwd)
    if not caught and process.returncode != 0:
        caught, what = True, f"ctest's exit status {process.returncode}"
    return caught, what, time.monotonic() - start


def run_tests(copy, jobs, slow):
    """(caught, what caught it, seconds): the quick tests first, the slow
    ones after them, each phase ending at its first failure."""
    base = ["ctest", "--preset", "default", "-j", str(jobs), "--timeout",
            str(TEST_TIMEOUT_SECONDS)]
    slow_pattern = "^(" + "|".join(re.escape(name) for name in slow) + ")$"
    phases = [base + ["-E", slow_pattern], base + ["-R", slow_pattern]] if slow else [base]
    total = 0.0
    for command in phases:
        caught, what, seconds = run_until_failure(command, copy, TEST_TIMEOUT_SECONDS * 20)
        total += seconds
        if caught:
            return True, what, total
    return False, "", total


def choose(entries, mode, count, numbers, head):
    indexed = list(enumerate(entries, 1))
    if mode == "all":
        return indexed
    if mode == "entry":
        chosen = [(i, e) for i, e in indexed if i in numbers]
        if len(chosen) != len(numbers):
            fail(f"the table has entries 1 to {len(entries)}")
        return chosen

    def key(item):
        i, e = item
        return hashlib.sha256(f"{head}\0{e['file']}\0{e['find']}\0{e['plant']}".encode()).digest()

    return sorted(sorted(indexed, key=key)[:count])


def main():
    args = sys.argv[1:]
    if not args:
        fail("usage: mutants.py ROOT [--all | --sample K | --entry N...] [--jobs J]")
    root = os.path.realpath(args.pop(0))
    mode, count, numbers, jobs = "all", 0, [], os.cpu_count() or 2
    while args:
        option = args.pop(0)
        if option == "--all":
            mode = "all"
        elif option == "--sample" and args:
            mode, count = "sample", int(args.pop(0))
        elif option == "--entry" and args:
            mode = "entry"
            while args and args[0].isdigit():
                numbers.append(int(args.pop(0)))
        elif option == "--jobs" and args:
            jobs = int(args.pop(0))
        else:
            fail(f"unknown option {option}")

    table = os.path.join(root, "tools", "tables", "mutants.txt")
    entries = read_table(table)
    problems = check_table(root, entries, os.path.relpath(table, root))
    if problems:
        print("mutants: the table no longer matches the code:", file=sys.stderr)
        for problem in problems:
            print(f"  {problem}", file=sys.stderr)
        sys.exit(1)
    print(f"mutants: {len(entries)} entries, each matching its file once")

    head = subprocess.run(["git", "-C", root, "rev-parse", "HEAD"], capture_output=True,
                          text=True, check=True).stdout.strip()
    chosen = choose(entries, mode, count, numbers, head)
    if not chosen:
        return 0

    started = time.monotonic()
    copy = os.path.join(root, "build-mutants", "source")
    sync_copy(root, copy)
    if not os.path.isfile(os.path.join(copy, "build", "build.ninja")):
        shutil.rmtree(os.path.join(copy, "build"), ignore_errors=True)
    status, output, _ = run(["cmake", "--preset", "default"], copy, BUILD_TIMEOUT_SECONDS)
    if status != 0:
        fail(f"the clean copy does not configure:\n{output}")
    status, output, seconds = build(copy)
    if status != 0:
        fail(f"the clean copy does not build:\n{output}")
    caught, what, test_seconds = run_tests(copy, jobs, [])
    if caught:
        fail(f"a test fails without any planted fault: {what}")
    slow = slow_tests(copy)
    print(f"mutants: clean copy built in {seconds:.0f} s, tested in {test_seconds:.0f} s; "
          f"{len(slow)} slow tests run last")

    originals = {}
    planted = None
    survivors, errors = [], []
    killed = 0
    for position, (index, entry) in enumerate(chosen, 1):
        path = os.path.join(copy, entry["file"])
        if entry["file"] not in originals:
            with open(path, "rb") as stream:
                originals[entry["file"]] = stream.read()
        if planted is not None and planted != entry["file"]:
            write_if_different(os.path.join(copy, planted), originals[planted])
        original = originals[entry["file"]].decode()
        write_if_different(path, original.replace(entry["find"], entry["plant"], 1).encode())
        planted = entry["file"]

        label = f"[{position}/{len(chosen)}] entry {index} {entry['file']}: " \
                f"{entry['find'].strip()!r} -> {entry['plant'].strip()!r}"
        status, output, build_seconds = build(copy)
        if status != 0:
            errors.append((index, entry, "does not build"))
            print(f"{label}\n    TABLE ERROR: the copy does not build with it\n"
                  + "\n".join("      " + line for line in output.splitlines()[-15:]), flush=True)
            continue
        caught, what, test_seconds = run_tests(copy, jobs, slow)
        timing = f"build {build_seconds:.1f} s, tests {test_seconds:.1f} s"
        if caught:
            killed += 1
            print(f"{label}\n    caught by {what} ({timing})", flush=True)
        else:
            survivors.append((index, entry))
            print(f"{label}\n    SURVIVED ({timing}): {entry['breaks']}", flush=True)

    if planted is not None:
        write_if_different(os.path.join(copy, planted), originals[planted])
    elapsed = time.monotonic() - started
    print(f"\nmutants: {len(chosen)} planted faults, {killed} caught, {len(survivors)} survived, "
          f"{len(errors)} table errors, {elapsed:.0f} s")
    for index, entry in survivors:
        print(f"  survived: entry {index} ({table}:{entry['at']}) {entry['file']}: "
              f"{entry['find'].strip()!r} -> {entry['plant'].strip()!r}: {entry['breaks']}")
    for index, entry, why in errors:
        print(f"  table error: entry {index} ({table}:{entry['at']}) {entry['file']}: {why}")
    return 1 if survivors or errors else 0


if __name__ == "__main__":
    sys.exit(main())
