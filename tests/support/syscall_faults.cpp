#include "support/syscall_faults.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "support/files.h"

namespace physlaw::support {

namespace {

// strace's path on $PATH, or empty.
std::string find_strace() {
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
  while (!folders.empty()) {
    std::size_t colon = folders.find(':');
    std::string candidate = std::string(folders.substr(0, colon)) + "/strace";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    folders.remove_prefix(colon == std::string_view::npos ? folders.size() : colon + 1);
  }
  return "";
}

const std::string& strace_path() {
  static const std::string path = find_strace();
  return path;
}

}  // namespace

void inject_faults(Launch& launch, const FaultPlan& plan) {
  // -f follows any child; --quiet keeps strace's own notes (attaching,
  // ending, how it resolved the file's path) to itself (-qqq does not, when
  // its standard error is no terminal); the trace goes nowhere: only the
  // tampering matters.
  std::vector<std::string> words = {
      strace_path(), "-f", "--quiet=attach,personality,exit,path-resolution", "-o", "/dev/null"};
  // LeakSanitizer cannot work in a traced process (it traces the threads
  // itself): a build with AddressSanitizer runs without it here, with its
  // other options as they are.
  const char* options = std::getenv("ASAN_OPTIONS");
  std::string asan_options = options != nullptr && *options != '\0' ? options : "";
  asan_options += asan_options.empty() ? "detect_leaks=0" : ":detect_leaks=0";
  words.insert(words.end(), {"-E", "ASAN_OPTIONS=" + asan_options});
  if (!plan.file.empty()) {
    // By name as the program opens it, and by the absolute path that
    // strace finds behind a descriptor.
    std::error_code ignored;
    std::filesystem::path folder = std::filesystem::weakly_canonical(launch.directory, ignored);
    words.insert(words.end(), {"-P", plan.file, "-P", (folder / plan.file).string()});
  }
  std::string traced;
  for (const SyscallFault& fault : plan.faults)
    traced += (traced.empty() ? "" : ",") + fault.call;
  words.insert(words.end(), {"-e", "trace=" + traced});
  for (const SyscallFault& fault : plan.faults) {
    words.insert(words.end(),
                 {"-e", "inject=" + fault.call + ":" + fault.effect + ":when=" + fault.when});
  }
  launch.wrapper = std::move(words);
}

std::string syscall_faults_unavailable() {
  static std::once_flag once;
  static std::string why;
  std::call_once(once, [] {
    if (strace_path().empty()) {
      why = "strace is not installed (tools/test.sh installs it)";
      return;
    }
    // Under an emulator (a cross build's script that runs the program) the
    // calls strace sees are the emulator's, in its own order.
    if (read_file_bytes(program_path()).starts_with("#!")) {
      why = "the program runs through a script (an emulator); faults go only into a native run";
      return;
    }
    // A whole run under a fault that never comes: strace must trace the
    // program and leave it alone.
    TempDir folder;
    Launch probe;
    probe.directory = folder.path();
    probe.input = closed_stream();
    inject_faults(probe, {.faults = {{.call = "close", .effect = "error=EIO", .when = "9999"}}});
    Outcome outcome = run_program(probe);
    std::string problem;
    if (!ended_cleanly(outcome, problem)) {
      why = "strace cannot trace the program here (" + problem +
            "): " + outcome.err.substr(0, outcome.err.find('\n'));
    }
  });
  return why;
}

}  // namespace physlaw::support
