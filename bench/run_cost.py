#!/usr/bin/env python3
"""Counts what one whole piped run of each program costs and prints tables.

Usage: run_cost.py ANSWERS [--rounds N] --table TITLE NAME=PROGRAM... [--table TITLE NAME=PROGRAM...]

Each --table starts a table of its own: the program under test first, then
the programs it is compared with, among them one whose name starts with
"C stdio" (the dialogue written with C stdio) and one whose name starts with
"C floor" (only the run's system calls). The targets of a table follow its
title: "dynamic" (the program linked dynamically) or "static".

Each program runs in a fresh temporary folder (the dialogue writes data.txt
there) with its standard input from ANSWERS and its standard output into a
pipe, under setsid so that it has no controlling terminal (the closing key
wait then returns at once). Counted for each, one run per tool:

- instructions: valgrind --tool=callgrind, the whole run and the part inside
  main (--toggle-collect=main);
- heap allocations: calls into malloc, calloc, realloc, the aligned variants
  and operator new, from the same callgrind runs. Callgrind sees every call,
  in a static binary too, where a preloaded counting allocator could not;
- peak resident memory: /usr/bin/time -v;
- write(2) calls: strace, those to standard output and all of them;
- wall time: the median of N rounds (200 by default) from the start of the
  process to its end as its parent sees them, each round running every
  program of every table once in a random order of its own, so that the
  programs compared meet the same load. These runs start each program
  straight in a new session (posix_spawn with setsid: no setsid program
  between) with the answers from a file and standard output into a pipe
  that this script drains once the run has ended.
"""

import os
import random
import re
import statistics
import subprocess
import sys
import tempfile
import time

ALLOCATORS = re.compile(
    r"^(malloc|calloc|realloc|reallocarray|memalign|aligned_alloc|posix_memalign|valloc|pvalloc"
    r"|__libc_(malloc|calloc|realloc|memalign)|_Zn[wa]m.*)$")


def run(argv, answers, folder, stdout_file):
    """Runs argv in `folder` with a piped stdout; returns the completed process."""
    with open(answers, "rb") as stdin, open(stdout_file, "wb") as sink:
        # `cat` stands between the program and the file so that standard
        # output is a pipe, as in `physlaw < answers | cat`.
        cat = subprocess.Popen(["cat"], stdin=subprocess.PIPE, stdout=sink)
        process = subprocess.run(["setsid", "-w"] + argv, cwd=folder, stdin=stdin,
                                 stdout=cat.stdin, stderr=subprocess.PIPE)
        cat.stdin.close()
        cat.wait()
    return process


def allocation_calls(callgrind_file):
    """Calls into the allocator from code outside it, per the call graph."""
    names = {}
    current_fn = None
    target = None
    total = 0
    with open(callgrind_file, encoding="utf-8", errors="replace") as lines:
        for line in lines:
            match = re.match(r"^(c?fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
            if match:
                kind, ident, name = match.groups()
                if name is not None:
                    names[ident] = name
                if kind == "fn":
                    current_fn = names.get(ident, "")
                else:
                    target = names.get(ident, "")
                continue
            if line.startswith("calls=") and target is not None:
                count = int(line.split("=", 1)[1].split()[0])
                if ALLOCATORS.match(target) and not ALLOCATORS.match(current_fn or ""):
                    total += count
                target = None
    return total


def callgrind(program, answers, folder, only_main):
    out = os.path.join(folder, "callgrind.out")
    log = os.path.join(folder, "callgrind.log")
    argv = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, "--log-file=" + log]
    if only_main:
        argv += ["--collect-atstart=no", "--toggle-collect=main"]
    run(argv + [program], answers, folder, os.path.join(folder, "stdout.txt"))
    with open(log, encoding="utf-8") as text:
        match = re.search(r"Collected : (\d+)", text.read())
    instructions = int(match.group(1)) if match else -1
    return instructions, allocation_calls(out)


def peak_memory(program, answers, folder):
    process = run(["/usr/bin/time", "-v", program], answers, folder,
                  os.path.join(folder, "stdout.txt"))
    match = re.search(rb"Maximum resident set size \(kbytes\): (\d+)", process.stderr)
    return int(match.group(1)) if match else -1


def write_calls(program, answers, folder):
    trace = os.path.join(folder, "strace.log")
    run(["strace", "-f", "-e", "trace=write", "-o", trace, program], answers, folder,
        os.path.join(folder, "stdout.txt"))
    to_stdout = 0
    total = 0
    with open(trace, encoding="utf-8", errors="replace") as lines:
        for line in lines:
            match = re.match(r"^(?:\d+\s+)?write\((\d+),", line)
            if match:
                total += 1
                to_stdout += match.group(1) == "1"
    return to_stdout, total


def measure(program, answers):
    program = os.path.abspath(program)
    results = {}
    with tempfile.TemporaryDirectory(prefix="physlaw-run-cost-") as folder:
        results["instructions"], results["allocations"] = callgrind(program, answers, folder, False)
        results["main_instructions"], results["main_allocations"] = callgrind(
            program, answers, folder, True)
        results["peak_kib"] = peak_memory(program, answers, folder)
        results["stdout_writes"], results["writes"] = write_calls(program, answers, folder)
        results["stdout_bytes"] = os.path.getsize(os.path.join(folder, "stdout.txt"))
    return results


def output_buffer_size():
    """The program's standard output buffer, as stream/standard_streams.h sets it."""
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "stream",
                          "standard_streams.h")
    with open(header, encoding="utf-8") as text:
        return int(re.search(r"kOutputBufferSize = (\d+)", text.read()).group(1))


def timed_run(program, answers, folder):
    """Microseconds from the start of one run of `program` to its end."""
    read_end, write_end = os.pipe()
    with open(answers, "rb") as stdin:
        actions = [(os.POSIX_SPAWN_DUP2, stdin.fileno(), 0), (os.POSIX_SPAWN_DUP2, write_end, 1),
                   (os.POSIX_SPAWN_CLOSE, read_end), (os.POSIX_SPAWN_CLOSE, write_end)]
        previous = os.getcwd()
        os.chdir(folder)
        try:
            start = time.perf_counter_ns()
            pid = os.posix_spawn(program, [program], os.environ, file_actions=actions,
                                 setsid=True)
            os.waitpid(pid, 0)
            elapsed = time.perf_counter_ns() - start
        finally:
            os.chdir(previous)
    os.close(write_end)
    with os.fdopen(read_end, "rb") as output:
        output.read()  # a whole dialogue fits the pipe: the run never waits for this
    return elapsed / 1000


def wall_times(programs, answers, rounds):
    """Median microseconds of a whole run of each program, interleaved."""
    samples = {program: [] for program in programs}
    order = list(programs)
    with tempfile.TemporaryDirectory(prefix="physlaw-run-time-") as folder:
        for _ in range(rounds + 1):
            random.shuffle(order)
            for program in order:
                samples[program].append(timed_run(program, answers, folder))
    # The first round warms the caches and is not counted.
    return {program: statistics.median(times[1:]) for program, times in samples.items()}


def needed_libraries(program):
    """The shared libraries a program needs (its NEEDED entries), or "static"."""
    dynamic = subprocess.run(["readelf", "-dW", program], capture_output=True, text=True)
    names = re.findall(r"\(NEEDED\).*\[(.*)\]", dynamic.stdout)
    return ", ".join(names) if names else "static"


def print_table(rows):
    headers = ["program", "instructions", "in main", "wall us", "peak RSS KiB", "heap allocs",
               "allocs in main", "write(2) stdout", "write(2) all", "needs"]
    keys = ["instructions", "main_instructions", "wall_us", "peak_kib", "allocations",
            "main_allocations", "stdout_writes", "writes"]
    table = [headers] + [[name] + [f"{r[k]:,.0f}" for k in keys] + [r["needed"]]
                         for name, r in rows]
    widths = [max(len(row[i]) for row in table) for i in range(len(headers))]
    for index, row in enumerate(table):
        cells = [row[0].ljust(widths[0])] + [c.rjust(w) for c, w in zip(row[1:-1], widths[1:-1])]
        cells.append(row[-1].ljust(widths[-1]))
        print("| " + " | ".join(cells) + " |")
        if index == 0:
            print("|" + "|".join("-" * (w + 2) for w in widths) + "|")


# The targets of each kind of table: the program's wall time at most this
# many times the C floor's, and its instructions at most this many times the
# C stdio dialogue's.
TARGETS = {"dynamic": (1.10, 0.75), "static": (1.05, None)}


def print_checks(title, rows):
    name, program = rows[0]
    reference = next((r for n, r in rows if n.startswith("C stdio")), None)
    floor = next((r for n, r in rows if n.startswith("C floor")), None)
    wall_target, instruction_target = TARGETS["static" if "static" in title else "dynamic"]
    checks = []
    if "static" in title:
        checks.append(("whole run under 141,000 instructions", program["instructions"] < 141000,
                       f"{program['instructions']:,}"))
    if reference and instruction_target:
        limit = reference["instructions"] * instruction_target
        checks.append((f"at most {instruction_target:.2f}x the C stdio dialogue's instructions",
                       program["instructions"] <= limit,
                       f"{program['instructions']:,} vs {limit:,.0f} "
                       f"({program['instructions'] / reference['instructions']:.2f}x)"))
    if reference:
        checks.append(("peak memory no higher than the C stdio dialogue's",
                       program["peak_kib"] <= reference["peak_kib"],
                       f"{program['peak_kib']:,} KiB vs {reference['peak_kib']:,} KiB"))
    if floor:
        ratio = program["wall_us"] / floor["wall_us"]
        checks.append((f"wall time at most {wall_target:.2f}x the C floor's",
                       ratio <= wall_target,
                       f"{program['wall_us']:,.0f} us vs {floor['wall_us']:,.0f} us "
                       f"({ratio:.2f}x)"))
    checks.append(("no heap allocation inside main", program["main_allocations"] == 0,
                   f"{program['main_allocations']} (start-up: "
                   f"{program['allocations'] - program['main_allocations']})"))
    fewest = -(-program["stdout_bytes"] // output_buffer_size())
    checks.append(("standard output in as few write(2) calls as its buffer allows",
                   program["stdout_writes"] <= fewest,
                   f"{program['stdout_writes']} for {program['stdout_bytes']:,} bytes "
                   f"through a {output_buffer_size():,}-byte buffer"))
    if "static" not in title:
        checks.append(("needs the C library alone", program["needed"] == "libc.so.6",
                       program["needed"]))
    symbols = subprocess.run(["nm", "-C", program["path"]], capture_output=True, text=True)
    if symbols.returncode == 0:
        checks.append(("no iostream start-up (no std::ios_base::Init in the binary)",
                       "ios_base::Init" not in symbols.stdout, "checked with nm"))
    print(f"Targets of {name}:")
    for text, met, value in checks:
        print(f"- {'met    ' if met else 'NOT MET'}  {text}: {value}")


def main():
    arguments = sys.argv[1:]
    answers = os.path.abspath(arguments.pop(0))
    rounds = 200
    tables = []
    while arguments:
        argument = arguments.pop(0)
        if argument == "--rounds":
            rounds = int(arguments.pop(0))
        elif argument == "--table":
            tables.append((arguments.pop(0), []))
        else:
            name, program = argument.split("=", 1)
            tables[-1][1].append((name, os.path.abspath(program)))

    results = {}
    for _, programs in tables:
        for _, program in programs:
            if program not in results:
                results[program] = measure(program, answers)
                results[program]["path"] = program
                results[program]["needed"] = needed_libraries(program)
    for program, wall in wall_times(list(results), answers, rounds).items():
        results[program]["wall_us"] = wall

    for title, programs in tables:
        rows = [(name, results[program]) for name, program in programs]
        print(f"{title}:")
        print()
        print_table(rows)
        print()
        print_checks(title, rows)
        print()


if __name__ == "__main__":
    main()
