/*
 * Runs code in a forked child with a mount namespace of its own, so that its mounts vanish with
 * the child. private_mounts_impossible and in_private_mount_namespace both go through
 * words_of_child, which carries text back over a pipe; an empty text means success. The first
 * tries out a small mount, the second turns the child's test failures into one of the calling
 * test.
 */
#include "support/private_mounts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/files.h"
#include "support/process.h"

namespace physlaw::support {

// unshare comes first, so that the change of propagation touches the new namespace only. Without
// MS_PRIVATE, mounts made under a shared mount would spread back to the original namespace.
bool enter_private_mount_namespace() {
  return unshare(CLONE_NEWNS) == 0 &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

namespace {

// Writes all of `text` to `descriptor`, as far as it goes.
void write_whole(int descriptor, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t count = write(descriptor, text.data() + written, text.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    written += static_cast<std::size_t>(count);
  }
}

// Runs `body` in a child process and returns the words it gives back,
// followed by how the child ended when it did not end with status 0 (or
// why it could not be started).
std::string words_of_child(const std::function<std::string()>& body) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return std::string("pipe2: ") + std::strerror(errno);
  // Text still buffered at the fork could be printed by both processes.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    write_whole(report[1], body());
    std::fflush(nullptr);
    // _exit skips the exit handlers and static destructors copied from the parent, whose cleanup
    // is the parent's to do.
    _exit(0);
  }
  // With this copy of the write end open, the read loop would never see the end of the pipe.
  close(report[1]);
  if (child < 0) {
    close(report[0]);
    return std::string("fork: ") + std::strerror(errno);
  }
  // Drained before waitpid: a child with more words than the pipe holds would block in write and
  // never end.
  std::string words;
  char buffer[4096];
  for (;;) {
    const ssize_t count = read(report[0], buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    words.append(buffer, static_cast<std::size_t>(count));
  }
  close(report[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    words += "the child in the private mount namespace ended: " + describe_status(status);
  }
  return words;
}

}  // namespace

std::string private_mounts_impossible() {
  if (geteuid() != 0) return "mounting a small tmpfs needs root";
  return words_of_child([] {
    if (!enter_private_mount_namespace()) {
      return std::string("cannot make a private mount namespace: ") + std::strerror(errno);
    }
    TempDir probe;
    if (mount("tmpfs", probe.path().c_str(), "tmpfs", 0, "size=64k") != 0) {
      return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    }
    // Detached before `probe` goes away, because a directory in use as a mount point cannot be
    // removed.
    umount2(probe.path().c_str(), MNT_DETACH);
    return std::string();
  });
}

void in_private_mount_namespace(const std::function<void()>& body) {
  const std::string failures = words_of_child([&body] {
    if (!enter_private_mount_namespace()) {
      return std::string("cannot make a private mount namespace: ") + std::strerror(errno);
    }
    const ::testing::TestResult& result =
        *::testing::UnitTest::GetInstance()->current_test_info()->result();
    // The fork copied the parts recorded so far; counting from here keeps an earlier failure from
    // being reported twice.
    const int before = result.total_part_count();
    body();
    std::string failed;
    for (int i = before; i < result.total_part_count(); ++i) {
      const ::testing::TestPartResult& part = result.GetTestPartResult(i);
      if (!part.failed()) continue;
      failed += std::string(part.file_name() != nullptr ? part.file_name() : "?") + ":" +
                std::to_string(part.line_number()) + ": " + part.message() + "\n";
    }
    return failed;
  });
  EXPECT_EQ(failures, "") << "in the private mount namespace";
}

}  // namespace physlaw::support
