#!/usr/bin/env python3
"""Turns the JSON output of physlaw_bench into tables of medians and ratios.

Usage: report.py RESULTS.json

Times are the median CPU time per operation over the repetitions, in ns.
A ratio "x/y" is time(x) / time(y); "speed-up" is time(other) / time(ours).
"""

import json
import os
import sys

SETS = [("a", "fill_random values"), ("b", "random bit patterns"), ("c", "1e200 to 1e308")]
# (key, label, long): every text must be read no slower than std::from_chars
# reads it (median ratio at most 1.00), the long ones too.
TEXTS = [
    ("six_decimals", "2.516400", False),
    ("six_decimals_at_end", "2.516400 at the end", False),
    ("exponent", "12345.678e-3", False),
    ("digits17", "17 digits", False),
    ("digits17_at_end", "17 digits at the end", False),
    ("tie_double", "9007199254740993 (tie)", False),
    ("tie_float", "16777217 (tie)", False),
    ("digits20", "20 digits", True),
    ("digits1000", "1000 digits", True),
]
# The notation must stay ahead of std::to_chars shortest on every set; the
# aim for the fixed notation is at most this ratio.
FIXED_AIM = 0.6


def load(path):
    with open(path, encoding="utf-8") as data:
        results = json.load(data)
    medians = {}
    repetitions = 1
    for entry in results["benchmarks"]:
        if entry.get("aggregate_name", "median") != "median":
            continue
        if entry.get("run_type") == "aggregate" or "aggregate_name" not in entry:
            scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[entry.get("time_unit", "ns")]
            medians[entry.get("run_name", entry["name"])] = entry["cpu_time"] * scale
            repetitions = max(repetitions, entry.get("repetitions", 1))
    return results.get("context", {}), medians, repetitions


def print_table(headers, rows):
    widths = [max(len(str(row[i])) for row in [headers] + rows) for i in range(len(headers))]
    line = lambda cells: "| " + " | ".join(
        str(c).ljust(w) if i == 0 else str(c).rjust(w) for i, (c, w) in enumerate(zip(cells, widths))
    ) + " |"
    print(line(headers))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for row in rows:
        print(line(row))


def ns(value):
    return "-" if value is None else (f"{value:,.0f}" if value >= 100 else f"{value:.1f}")


def ratio(a, b):
    return None if a is None or b is None else a / b


def times(value):
    return "-" if value is None else f"{value:.2f}x"


def main():
    context, medians, repetitions = load(sys.argv[1])
    get = medians.get
    print(f"Medians of {repetitions} repetitions, "
          f"CPU time per operation in ns; {context.get('num_cpus', os.cpu_count())} cores "
          f"(nproc {os.cpu_count()}), {context.get('mhz_per_cpu', '?')} MHz, "
          f"benchmark library build: {context.get('library_build_type', '?')}.")

    checks = []
    print("\nNotation: format_fixed and format_scientific against snprintf on the same values, "
          "and std::to_chars shortest as the floor")
    rows = []
    for key, label in SETS:
        fixed = get(f"notation_fixed/{key}")
        printf_f = get(f"notation_snprintf_f/{key}")
        scientific = get(f"notation_scientific/{key}")
        printf_e = get(f"notation_snprintf_e/{key}")
        shortest = get(f"notation_to_chars_shortest/{key}")
        rows.append([f"({key}) {label}", ns(fixed), ns(printf_f), times(ratio(printf_f, fixed)),
                     ns(scientific), ns(printf_e), times(ratio(printf_e, scientific)),
                     ns(shortest), times(ratio(fixed, shortest)),
                     times(ratio(scientific, shortest))])
        checks.append((f"({key}) fixed ahead of to_chars shortest", ratio(fixed, shortest),
                       lambda r: r < 1.0))
        checks.append((f"({key}) scientific ahead of to_chars shortest",
                       ratio(scientific, shortest), lambda r: r < 1.0))
        checks.append((f"({key}) fixed at most {FIXED_AIM:g}x to_chars shortest (the aim)",
                       ratio(fixed, shortest), lambda r: r <= FIXED_AIM))
    print_table(["set", "fixed", "snprintf %f", "speed-up", "scientific", "snprintf %e",
                 "speed-up", "to_chars", "fixed/to_chars", "sci/to_chars"], rows)

    for kind, c_name in (("double", "strtod"), ("float", "strtof")):
        print(f"\nReading: scan_{kind} over a memory source against {c_name} and "
              f"std::from_chars ({kind}); 'conversion' is decimal_to_{kind} alone, on the "
              f"digits as the grammar hands them over")
        rows = []
        for key, label, long_text in TEXTS:
            scan = get(f"reading_scan_{kind}/{key}")
            c_time = get(f"reading_{c_name}/{key}")
            from_chars = get(f"reading_from_chars_{kind}/{key}")
            convert = get(f"reading_convert_{kind}/{key}")
            rows.append([label, ns(scan), ns(c_time), ns(from_chars),
                         times(ratio(c_time, scan)), times(ratio(scan, from_chars)), ns(convert),
                         times(ratio(convert, from_chars))])
            wording = "ahead of" if long_text else "no slower than"
            checks.append((f"scan_{kind} '{label}' {wording} from_chars",
                           ratio(scan, from_chars),
                           (lambda r: r < 1.0) if long_text else (lambda r: r <= 1.0)))
        print_table(["text", f"scan_{kind}", c_name, "from_chars", f"{c_name}/scan",
                     "scan/from_chars", "conversion", "conversion/from_chars"], rows)

    print("\nTargets")
    for text, value, test in checks:
        state = "-      " if value is None else ("met    " if test(value) else "NOT MET")
        print(f"- {state}  {text}: {times(value)}")


if __name__ == "__main__":
    main()
