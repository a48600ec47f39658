#pragma once

// Faults in the program's own system calls, for the black-box tests: the
// program runs under strace, whose tampering makes chosen calls fail with an
// error of the test's choosing (or return a value, or deliver a signal) while
// the program itself is the unchanged, statically linked build. A call is
// chosen by its name, by the file it works on and by its count:
//
//   Launch launch;
//   launch.directory = dir.path();
//   inject_faults(launch, {.file = "data.txt",
//                          .faults = {{.call = "close", .effect = "error=EIO", .when = "2"}}});
//   Outcome outcome = run_program(launch);  // the second close of data.txt fails
//
// Tests that inject skip themselves where tracing is impossible:
//   if (std::string why = syscall_faults_unavailable(); !why.empty()) GTEST_SKIP() << why;

#include <string>
#include <vector>

#include "support/process.h"

namespace physlaw::support {

struct SyscallFault {
  std::string call = {};    // the system call's name: "close", "flock", "openat", "read"
  std::string effect = {};  // "error=EIO", "retval=0", "signal=SIGALRM", "error=EINTR"
  // Which of the matching calls it hits, counted from 1: "2" the second one,
  // "2+" the second and every later one, "1..3" the first three.
  std::string when = "1";
};

struct FaultPlan {
  // When not empty: only the calls on this file of the working directory
  // count and are hit, by its name (openat) and by its descriptor (read,
  // close, flock, ...). Empty: every call of the named kinds.
  std::string file = {};
  std::vector<SyscallFault> faults = {};
};

// Why faults cannot be injected here (strace missing, tracing not
// permitted, as in a container without ptrace, or the program run through an
// emulator's script), or empty when they can.
// Found out once, by a run of the program under strace.
std::string syscall_faults_unavailable();

// Makes `launch` run the program under strace with the faults of `plan`; the
// launch's directory must be set. The exit status and signals of the program
// come through strace unchanged; strace writes nothing to the program's
// streams.
void inject_faults(Launch& launch, const FaultPlan& plan);

}  // namespace physlaw::support
