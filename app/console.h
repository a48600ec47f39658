#pragma once

namespace physlaw::app {

// The console services that differ between platforms; each platform has one
// small source file that implements both.

// Sets up the process for the run: a write to a closed pipe must not end the
// program, and no sleep or timed wait may end later than asked, whatever
// timer slack the process inherited. (The standard streams set the modes
// they rely on themselves: stream/standard_streams.h.)
void prepare_console() noexcept;

// Waits for one key press read straight from the console keyboard (not from
// standard input), without echo and without Enter. Any key that yields a
// character, and any function, cursor or editing key, ends the wait; keys
// still queued from before end it at once. The whole escape sequence of a
// special key is consumed, so nothing of it is left for the next program.
// The console's settings are restored afterwards, also when the program is
// ended by a signal during the wait. Returns at once where there is no
// console.
void wait_for_key() noexcept;

}  // namespace physlaw::app
