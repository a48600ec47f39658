// The byte streams' own parts: the streams that point into themselves, and
// the system calls under them (stream/system.h): writes that the system
// takes only in part, non-blocking descriptors, a reader that is gone, a file
// size limit; a text-mode reader whose read fails. (The reading rules:
// scanner_test; the text mode: through the record file, record_file_test.)

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <type_traits>

#include "stream/standard_streams.h"
#include "stream/system.h"
#include "stream/text_mode.h"
#include "support/files.h"

namespace {

using physlaw::stream::read_some;
using physlaw::stream::StandardInput;
using physlaw::stream::StandardOutput;
using physlaw::stream::TextModeReader;
using physlaw::stream::TextModeWriter;
using physlaw::stream::write_all;
using std::chrono::milliseconds;

// The streams whose source or sink points into themselves: a copy or a move
// would point at the old object, so neither may compile.
template <class Stream>
constexpr bool kPinned =
    !std::is_copy_constructible_v<Stream> && !std::is_move_constructible_v<Stream> &&
    !std::is_copy_assignable_v<Stream> && !std::is_move_assignable_v<Stream>;
static_assert(kPinned<TextModeWriter> && kPinned<TextModeReader>);
static_assert(kPinned<StandardOutput> && kPinned<StandardInput>);

// `count` bytes of a pattern that shows a lost or repeated piece.
std::string pattern(std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i)
    bytes[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return bytes;
}

struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) == 0) {
      read_end = ends[0];
      write_end = ends[1];
    }
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    if (read_end >= 0) close(read_end);
    if (write_end >= 0) close(write_end);
  }
};

TEST(WriteAll, NonBlockingPipeWithASlowReaderGetsEveryByteInOrder) {
  // A pipe of one page that a reader empties a little at a time: the writes
  // are taken in part, or not at all for a while.
  Pipe pipe;
  ASSERT_GE(pipe.write_end, 0);
  fcntl(pipe.write_end, F_SETPIPE_SZ, 4096);
  fcntl(pipe.write_end, F_SETFL, O_NONBLOCK);
  const std::string sent = pattern(300000);
  std::string received;
  std::thread reader([&] {
    char buffer[1000];
    for (;;) {
      ssize_t count = read(pipe.read_end, buffer, sizeof buffer);
      if (count <= 0) return;
      received.append(buffer, static_cast<std::size_t>(count));
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  EXPECT_TRUE(write_all(pipe.write_end, sent.data(), sent.size()));
  close(pipe.write_end);
  pipe.write_end = -1;
  reader.join();
  EXPECT_EQ(received.size(), sent.size());
  EXPECT_TRUE(received == sent) << "the bytes arrived changed or out of order";
}

TEST(WriteAll, PipeWithoutReaderFails) {
  Pipe pipe;
  ASSERT_GE(pipe.write_end, 0);
  close(pipe.read_end);
  pipe.read_end = -1;
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  EXPECT_FALSE(write_all(pipe.write_end, "abc", 3));
  sigaction(SIGPIPE, &previous, nullptr);
}

TEST(WriteAll, FileSizeLimitStopsTheWriteAndSaysSo) {
  // Under a limit of 1024 bytes the system takes the first 1024 of 4096 and
  // refuses the rest: the write must report the failure, not stop quietly.
  // In a child, so that the limit stays there.
  physlaw::support::TempDir directory;
  const std::string path = directory.file("limited");
  const std::string sent = pattern(4096);
  pid_t child = fork();
  if (child == 0) {
    rlimit limit = {1024, 1024};
    signal(SIGXFSZ, SIG_IGN);
    int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (descriptor < 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    _exit(write_all(descriptor, sent.data(), sent.size()) ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "0: the write reported success; 2: no set-up";
  EXPECT_EQ(physlaw::support::read_file_bytes(path), sent.substr(0, 1024));
}

TEST(ReadSome, NonBlockingPipeWaitsForBytesThatComeLate) {
  Pipe pipe;
  ASSERT_GE(pipe.read_end, 0);
  fcntl(pipe.read_end, F_SETFL, O_NONBLOCK);
  std::thread writer([&] {
    std::this_thread::sleep_for(milliseconds(50));
    ssize_t ignored = write(pipe.write_end, "late", 4);
    (void)ignored;
  });
  char buffer[16];
  long count = read_some(pipe.read_end, buffer, sizeof buffer);
  writer.join();
  ASSERT_EQ(count, 4);
  EXPECT_EQ(std::string(buffer, 4), "late");
  close(pipe.write_end);
  pipe.write_end = -1;
  EXPECT_EQ(read_some(pipe.read_end, buffer, sizeof buffer), 0);
}

// Every byte `reader` delivers, up to its end.
std::string read_all(TextModeReader& reader) {
  std::string bytes;
  physlaw::stream::begin_read_call(reader.source);
  for (int byte; (byte = physlaw::stream::peek_byte(reader.source)) >= 0;) {
    bytes += static_cast<char>(byte);
    physlaw::stream::take_byte(reader.source);
  }
  return bytes;
}

TEST(TextModeReader, ReadErrorEndsTheSourceAndIsToldApartFromTheEnd) {
  // The end of the input, a read that fails (the writing end of a pipe
  // cannot be read), and a restart that serves another descriptor afresh.
  Pipe first;
  Pipe second;
  ASSERT_GE(first.read_end, 0);
  ASSERT_GE(second.read_end, 0);
  ASSERT_EQ(write(first.write_end, "ab\r\ncd", 6), 6);
  ASSERT_EQ(write(second.write_end, "x\r", 2), 2);
  close(first.write_end);
  first.write_end = -1;
  close(second.write_end);
  second.write_end = -1;

  TextModeReader reader(first.read_end);
  EXPECT_EQ(read_all(reader), "ab\ncd");
  EXPECT_FALSE(reader.failed);

  Pipe unreadable;
  physlaw::stream::restart_reader(reader, unreadable.write_end);
  EXPECT_EQ(read_all(reader), "");
  EXPECT_TRUE(reader.failed);

  physlaw::stream::restart_reader(reader, second.read_end);
  EXPECT_EQ(read_all(reader), "x\r");
  EXPECT_FALSE(reader.failed);
}

}  // namespace
