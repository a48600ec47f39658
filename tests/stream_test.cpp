// The byte streams' own parts: the streams that point into themselves, and
// the system calls under them (stream/system.h): writes that the system
// takes only in part, non-blocking descriptors, a reader that is gone, a file
// size limit; a text-mode reader whose read fails; and the record file's
// text mode at its own header, byte for byte. (The reading rules:
// scanner_test; the text mode through the record file: record_file_test.)

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "stream/byte_source.h"
#include "stream/standard_streams.h"
#include "stream/system.h"
#include "stream/system_platform.h"
#include "stream/text_mode.h"
#include "stream/text_sink.h"
#include "support/files.h"
#include "support/pipe.h"
#include "support/records.h"

using namespace std::literals;

namespace {

using physlaw::stream::flush_sink;
using physlaw::stream::kTextModeBufferSize;
using physlaw::stream::peek_byte;
using physlaw::stream::put_bytes;
using physlaw::stream::read_some;
using physlaw::stream::StandardInput;
using physlaw::stream::StandardOutput;
using physlaw::stream::take_byte;
using physlaw::stream::TextModeReader;
using physlaw::stream::TextModeWriter;
using physlaw::stream::write_all;
using physlaw::support::Pipe;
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
  pipe.close_write_end();
  reader.join();
  EXPECT_EQ(received.size(), sent.size());
  EXPECT_TRUE(received == sent) << "the bytes arrived changed or out of order";
}

TEST(WriteAll, PipeWithoutReaderFails) {
  Pipe pipe;
  ASSERT_GE(pipe.write_end, 0);
  pipe.close_read_end();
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
  pipe.close_write_end();
  EXPECT_EQ(read_some(pipe.read_end, buffer, sizeof buffer), 0);
}

// Takes everything `source` holds, in reads of `size` bytes at most.
std::string take_in_reads(physlaw::stream::ByteSource& source, std::size_t size) {
  std::string taken;
  for (;;) {
    physlaw::stream::begin_read_call(source);
    for (std::size_t i = 0; i < size; ++i) {
      int byte = peek_byte(source);
      if (byte < 0) return taken;
      taken += static_cast<char>(byte);
      take_byte(source);
    }
  }
}

// The patience for an open or a lock that another process delays reads the
// monotonic clock, which a change of the calendar time does not move: its
// milliseconds are those of CLOCK_MONOTONIC, and a patience ends five
// seconds after it starts on that clock.
TEST(Patience, EndsFiveSecondsAfterItsStartOnTheMonotonicClock) {
  auto monotonic_now = [] {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000U +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000000U;
  };
  const std::uint64_t before = monotonic_now();
  const std::uint64_t reading = physlaw::stream::platform::monotonic_milliseconds();
  const physlaw::stream::platform::Patience patience = physlaw::stream::platform::start_patience();
  const std::uint64_t after = monotonic_now();
  EXPECT_GE(reading, before);
  EXPECT_LE(reading, after);
  EXPECT_GE(patience.deadline, before + 5000);
  EXPECT_LE(patience.deadline, after + 5000);
}

// Every byte `reader` delivers, up to its end.
std::string read_all(TextModeReader& reader) {
  return take_in_reads(reader.source, std::string::npos);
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
  first.close_write_end();
  second.close_write_end();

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

// ---------------------------------------------------------------------------
// The text mode at its own header: stored bytes with CR LF, lone CRs and
// 0x1A in every place, a CR at the end of a chunk and at the end of the
// file; read from a regular file (whole chunks) and from a pipe fed in
// pieces, in reads of every size that matters; written byte for byte, and
// nothing more after a failed write.

constexpr std::size_t kChunk = kTextModeBufferSize;

// The text that stored bytes hold: nothing from the first 0x1A on, and each
// CR LF one line break; any other CR stays.
std::string text_of(std::string_view stored) {
  stored = stored.substr(0, stored.find('\x1a'));
  std::string text;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    bool crlf = stored[i] == '\r' && i + 1 < stored.size() && stored[i + 1] == '\n';
    text += crlf ? '\n' : stored[i];
    if (crlf) ++i;
  }
  return text;
}

// Stored bytes for the reader: small ones, then ones that put a CR, a CR LF,
// a CR CR LF or a 0x1A at the end of the first chunk (`x` fills up to it).
std::vector<std::string> stored_cases() {
  std::vector<std::string> cases = {
      "",         "a",         "a\r\nb",         "a\rb",      "a\r\r\nb",   "\r\n",
      "\r",       "a\r",       "\r\r",           "\n\r\n\r",  "\r\n\r\n\r", "a\n\rb\r\r\r\n",
      "\x1a",     "a\x1a b",   "a\r\x1a\n",      "a\x1a\r\n", "\r\x1a\n",   "a\r\n\x1a",
      "\x1a\x1a", "\0\r\n\0"s, "\xff\r\xfe\r\n",
  };
  const std::string fill(kChunk - 1, 'x');
  for (std::string_view tail :
       {"\r\ny"sv, "\rz"sv, "\r"sv, "\r\r\n"sv, "\r\x1a"sv, "y\r\n"sv, "y\x1az"sv, "\x1a"sv}) {
    cases.push_back(fill + std::string(tail));
    cases.push_back(fill.substr(1) + std::string(tail));
    cases.push_back(fill + 'x' + std::string(tail));
  }
  cases.push_back(fill + "\r\n" + fill + "\r\n" + fill + "\r");  // a CR at three chunk ends
  return cases;
}

// Feeds `bytes` into a pipe in pieces of `piece` bytes, each one only once
// the reader has taken the one before, so that every read gets one piece;
// stops early once the reader is `done` (it stops at a 0x1A).
void feed_in_pieces(int descriptor, const std::string& bytes, std::size_t piece,
                    const std::atomic<bool>& done) {
  for (std::size_t at = 0; at < bytes.size() && !done; at += piece) {
    const std::size_t size = std::min(piece, bytes.size() - at);
    if (write(descriptor, bytes.data() + at, size) != static_cast<ssize_t>(size)) break;
    int unread = 1;
    while (!done && ioctl(descriptor, FIONREAD, &unread) == 0 && unread > 0)
      std::this_thread::yield();
  }
  close(descriptor);
}

const std::size_t kSizes[] = {1, 2, 3, kChunk - 1, kChunk, kChunk + 1};

TEST(TextModeReader, ReadFromAFileGivesTheTextOfTheStoredBytes) {
  physlaw::support::TempDir directory;
  const std::string path = directory.file("stored");
  for (const std::string& stored : stored_cases()) {
    physlaw::support::write_file_bytes(path, stored);
    for (std::size_t size : kSizes) {
      SCOPED_TRACE(::testing::Message()
                   << stored.size() << " stored bytes ending \""
                   << physlaw::support::escaped(
                          stored.substr(stored.size() - std::min<std::size_t>(stored.size(), 8)))
                   << "\", reads of " << size);
      int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(descriptor, 0);
      TextModeReader reader(descriptor);
      EXPECT_TRUE(take_in_reads(reader.source, size) == text_of(stored));
      close(descriptor);
    }
  }
}

TEST(TextModeReader, ReadFromAPipeFedInPiecesGivesTheTextOfTheStoredBytes) {
  for (const std::string& stored : stored_cases()) {
    for (std::size_t piece : kSizes) {
      // One-byte pieces of the long cases would take a context switch each.
      if (piece < 8 && stored.size() > 100) continue;
      SCOPED_TRACE(::testing::Message()
                   << stored.size() << " stored bytes ending \""
                   << physlaw::support::escaped(
                          stored.substr(stored.size() - std::min<std::size_t>(stored.size(), 8)))
                   << "\", pieces of " << piece);
      Pipe pipe;
      ASSERT_GE(pipe.read_end, 0);
      std::atomic<bool> done = false;
      std::thread feeder(feed_in_pieces, pipe.write_end, std::cref(stored), piece, std::cref(done));
      pipe.write_end = -1;  // the feeder closes it
      TextModeReader reader(pipe.read_end);
      const std::string text = take_in_reads(reader.source, piece);
      done = true;
      feeder.join();
      EXPECT_TRUE(text == text_of(stored)) << physlaw::support::escaped(text.substr(0, 40));
    }
  }
}

// Texts for the writer: line breaks, CRs, 0x1A and zero bytes, and line
// breaks on both sides of the end of the writer's buffer.
std::vector<std::string> written_cases() {
  std::vector<std::string> cases = {"", "a", "\n", "a\nb\n", "\r", "\r\n", "\n\r", "\x1a\n\0\r"s};
  for (std::size_t at : {kChunk - 2, kChunk - 1, kChunk, kChunk + 1}) {
    std::string text(2 * kChunk + 5, 'w');
    text[at] = '\n';
    text[at + 1] = '\n';
    cases.push_back(text);
  }
  return cases;
}

TEST(TextModeWriter, StoresEveryLineBreakAsCrLfAndEveryOtherByteAsItIs) {
  physlaw::support::TempDir directory;
  const std::string path = directory.file("written");
  for (const std::string& text : written_cases()) {
    for (std::size_t size : kSizes) {
      SCOPED_TRACE(::testing::Message()
                   << text.size() << " bytes, written " << size << " at a time");
      int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ASSERT_GE(descriptor, 0);
      {
        TextModeWriter writer(descriptor);
        for (std::size_t at = 0; at < text.size(); at += size)
          put_bytes(writer.sink, {text.data() + at, std::min(size, text.size() - at)});
        flush_sink(writer.sink);
        EXPECT_FALSE(writer.failed);
      }
      close(descriptor);
      EXPECT_TRUE(physlaw::support::read_file_bytes(path) == physlaw::support::with_crlf(text));
    }
  }
}

TEST(TextModeWriter, WritesNothingMoreAfterAFailedWrite) {
  // The writer's descriptor is a pipe that is read, then (under the same
  // number) one whose reader is gone, then a pipe that is read again.
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  Pipe first;
  Pipe broken;
  Pipe last;
  ASSERT_TRUE(first.read_end >= 0 && broken.read_end >= 0 && last.read_end >= 0);
  broken.close_read_end();
  fcntl(last.read_end, F_SETFL, O_NONBLOCK);
  const int descriptor = dup(first.write_end);
  ASSERT_GE(descriptor, 0);
  TextModeWriter writer(descriptor);

  put_bytes(writer.sink, {"one\n", 4});
  flush_sink(writer.sink);
  EXPECT_FALSE(writer.failed);
  char buffer[64];
  EXPECT_EQ(read(first.read_end, buffer, sizeof buffer), 5);
  EXPECT_EQ(std::string(buffer, 5), "one\r\n");

  ASSERT_EQ(dup2(broken.write_end, descriptor), descriptor);
  put_bytes(writer.sink, {"two\n", 4});
  flush_sink(writer.sink);
  EXPECT_TRUE(writer.failed);

  ASSERT_EQ(dup2(last.write_end, descriptor), descriptor);
  const std::string more = pattern(3 * kChunk);  // more than the buffer holds
  put_bytes(writer.sink, more);
  flush_sink(writer.sink);
  EXPECT_TRUE(writer.failed);
  EXPECT_EQ(read(last.read_end, buffer, sizeof buffer), -1) << "written after the failure";
  close(descriptor);
  sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace
