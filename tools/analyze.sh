#!/usr/bin/env bash
# Static analysis of the program's own code (app/, record_file/, record/,
# number/, stream/, contract/; the Windows files aside, as this build is not for
# Windows): GCC's analyzer (-fanalyzer) and clang's static analyzer
# (clang++ --analyze), each source file on a core of its own, with the
# compile commands of the "release" preset (build-release/). Any finding of
# either fails the run; both print what they found.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/tools/ensure_packages.sh"
ensure_packages "${PHYSLAW_BUILD_PACKAGES[@]}" clang python3 git
cd "$root"

build="$root/build-release"
cmake --preset release >/dev/null
mapfile -t program < <(git ls-files -- 'app/*.cpp' 'record_file/*.cpp' 'record/*.cpp' \
  'number/*.cpp' 'stream/*.cpp' 'contract/*.cpp' ':!:*_windows.cpp')
if [ ${#program[@]} -eq 0 ]; then
  echo "analyze: no program sources found (is $root a git clone?)" >&2
  exit 1
fi

python3 - "$build/compile_commands.json" "${program[@]}" <<'EOF'
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys

database, sources = sys.argv[1], sys.argv[2:]
commands = {}
for entry in json.load(open(database)):
    arguments = entry.get("arguments") or shlex.split(entry["command"])
    commands[os.path.realpath(entry["file"])] = arguments

def flags_of(arguments):
    """The include paths, definitions and language standard of a compile command."""
    kept = []
    for argument in arguments[1:]:
        if argument.startswith(("-I", "-D", "-std=", "-isystem")):
            kept.append(argument)
    return kept

def analyses(source):
    flags = flags_of(commands[os.path.realpath(source)])
    # GCC: the analyzer's findings are warnings; -Werror makes them fail.
    yield "gcc -fanalyzer", ["g++", *flags, "-O2", "-fanalyzer", "-Werror", "-c", source,
                             "-o", os.devnull]
    # clang: the default checkers, every finding an error.
    yield "clang --analyze", ["clang++", *flags, "--analyze", "-Xanalyzer", "-analyzer-werror",
                              "-Xanalyzer", "-analyzer-output=text", source, "-o", os.devnull]

missing = [source for source in sources if os.path.realpath(source) not in commands]
if missing:
    sys.exit("analyze: no compile command for " + ", ".join(missing))

jobs = [(source, name, command) for source in sources for name, command in analyses(source)]
failed = 0
with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
    results = pool.map(lambda job: (job, subprocess.run(job[2], capture_output=True, text=True)),
                       jobs)
    for (source, name, _), result in results:
        output = (result.stdout + result.stderr).strip()
        if result.returncode != 0 or output:
            failed += 1
            print(f"analyze: {name} finds something in {source}:\n{output}\n", file=sys.stderr)
if failed:
    sys.exit(f"analyze: {failed} of {len(jobs)} analyses found something")
print(f"analyze: {len(sources)} program files clean under gcc -fanalyzer and clang --analyze")
EOF
