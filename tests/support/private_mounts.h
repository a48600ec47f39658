#pragma once

// Mounts that cannot outlive the test: a test that mounts a file system
// does so in a child process with a mount namespace of its own, whose
// mounts reach nothing outside it. When the child ends, however it ends (a
// crash, a kill at a time limit), its mounts go with it, and the machine's
// own mount table never sees them.
//
//   if (std::string why = private_mounts_impossible(); !why.empty()) GTEST_SKIP() << why;
//   in_private_mount_namespace([&] { /* mount, run, check with EXPECT_... */ });

#include <functional>
#include <string>

namespace physlaw::support {

// Why a small tmpfs cannot be mounted in a private mount namespace here (no
// root, or the system refuses), or empty when it can. Found out by a child
// that tries.
std::string private_mounts_impossible();

// Gives the calling process a mount namespace of its own and makes every
// mount in it private (none of its mounts or unmounts reaches the system's
// namespace); false when that fails. For a process that has one thread.
bool enter_private_mount_namespace();

// Runs `body` in a child process in a private mount namespace and waits for
// it. The assertions that fail in `body` are failures of the current test,
// reported here with their place; a child that ends otherwise than by
// returning from `body` is a failure too.
void in_private_mount_namespace(const std::function<void()>& body);

}  // namespace physlaw::support
