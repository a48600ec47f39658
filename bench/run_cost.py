#!/usr/bin/env python3
"""Counts what one whole piped run of each program costs and prints a table.

Usage: run_cost.py ANSWERS NAME=PROGRAM [NAME=PROGRAM ...]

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
- write(2) calls: strace, those to standard output and all of them.
"""

import os
import re
import subprocess
import sys
import tempfile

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


def main():
    answers = os.path.abspath(sys.argv[1])
    rows = []
    for argument in sys.argv[2:]:
        name, program = argument.split("=", 1)
        rows.append((name, measure(program, answers)))

    headers = ["program", "instructions", "in main", "peak RSS KiB", "heap allocs",
               "allocs in main", "write(2) stdout", "write(2) all"]
    keys = ["instructions", "main_instructions", "peak_kib", "allocations", "main_allocations",
            "stdout_writes", "writes"]
    table = [headers] + [[name] + [f"{r[k]:,}" for k in keys] for name, r in rows]
    widths = [max(len(row[i]) for row in table) for i in range(len(headers))]
    for index, row in enumerate(table):
        cells = [row[0].ljust(widths[0])] + [c.rjust(w) for c, w in zip(row[1:], widths[1:])]
        print("| " + " | ".join(cells) + " |")
        if index == 0:
            print("|" + "|".join("-" * (w + 2) for w in widths) + "|")

    # The targets, for the first program against the one named "C stdio ...".
    program_path, program = os.path.abspath(sys.argv[2].split("=", 1)[1]), rows[0][1]
    reference = next((r for n, r in rows if n.startswith("C stdio")), None)
    print()
    checks = [("whole run under 141,000 instructions", program["instructions"] < 141000,
               f"{program['instructions']:,}")]
    if reference:
        half = reference["instructions"] / 2
        checks.append(("at most half the C stdio dialogue's instructions",
                       program["instructions"] <= half, f"{program['instructions']:,} vs {half:,.0f}"))
        checks.append(("peak memory no higher than the C stdio dialogue's",
                       program["peak_kib"] <= reference["peak_kib"],
                       f"{program['peak_kib']:,} KiB vs {reference['peak_kib']:,} KiB"))
    checks.append(("no heap allocation inside main", program["main_allocations"] == 0,
                   f"{program['main_allocations']} (start-up: "
                   f"{program['allocations'] - program['main_allocations']})"))
    fewest = -(-program["stdout_bytes"] // output_buffer_size())
    checks.append(("standard output in as few write(2) calls as its buffer allows",
                   program["stdout_writes"] <= fewest,
                   f"{program['stdout_writes']} for {program['stdout_bytes']:,} bytes "
                   f"through a {output_buffer_size():,}-byte buffer"))
    symbols = subprocess.run(["nm", "-C", program_path], capture_output=True, text=True)
    if symbols.returncode == 0:
        checks.append(("no iostream start-up (no std::ios_base::Init in the binary)",
                       "ios_base::Init" not in symbols.stdout, "checked with nm"))
    for text, met, value in checks:
        print(f"- {'met    ' if met else 'NOT MET'}  {text}: {value}")


if __name__ == "__main__":
    main()
