// Console services on Windows: the key wait reads the console's input events
// (CONIN$).

#include <windows.h>

#include "app/console.h"

namespace physlaw::app {

namespace {

// What the console control handler needs to put the keyboard's mode back. The
// handler runs on a thread of its own and is handed nothing but the event, so
// this is the program's one state at namespace scope: everything else the
// run works with (the generator, the records, the streams' and the record
// file's buffers) is its entry's and passed down. The handler is registered
// only while the wait runs, after this is set.
struct SavedKeyboard {
  HANDLE keyboard;
  DWORD mode;
};
SavedKeyboard saved_keyboard;

// Ctrl-Break, closing the console window, logoff and shutdown end the process
// even while the wait runs (Ctrl-C is an ordinary key then). The keyboard's
// mode is restored first; returning FALSE lets the next handler, in the end
// the system's, end the process as it would have without this one.
BOOL WINAPI restore_on_control_event(DWORD) noexcept {
  SetConsoleMode(saved_keyboard.keyboard, saved_keyboard.mode);
  return FALSE;
}

// Function, cursor and editing keys: the keys that come as a two-code
// "extended" key from character-at-a-time console input. The keypad's
// cursor and editing keys with Num Lock off have the same virtual keys, and
// its 5 is VK_CLEAR.
bool is_function_cursor_or_editing_key(WORD key) noexcept {
  switch (key) {
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_INSERT:
    case VK_DELETE:
    case VK_CLEAR:
      return true;
    default:
      return key >= VK_F1 && key <= VK_F24;
  }
}

// True for the input events that end the wait: a key press that yields a
// character (Ctrl with a letter, Enter, Escape, Tab and Backspace included) or
// of a function, cursor or editing key. Shift, Ctrl, Alt, Caps Lock, Num Lock,
// Scroll Lock and the Windows keys pressed alone yield no character and are
// none of those, so they do not end it; neither do key releases or mouse,
// focus, menu and window-size events. One exception among the releases: a
// character typed as Alt with keypad digits arrives with the release of Alt.
bool ends_wait(const INPUT_RECORD& event) noexcept {
  if (event.EventType != KEY_EVENT) return false;
  const KEY_EVENT_RECORD& key = event.Event.KeyEvent;
  if (key.bKeyDown) {
    return key.uChar.UnicodeChar != 0 || is_function_cursor_or_editing_key(key.wVirtualKeyCode);
  }
  return key.wVirtualKeyCode == VK_MENU && key.uChar.UnicodeChar != 0;
}

}  // namespace

// Nothing to set: a write to a closed pipe fails with an error and never ends
// the program (there is no SIGPIPE on Windows), and the standard streams set
// the C runtime's text mode they write and read through themselves
// (stream/system.h).
void prepare_console() noexcept {}

// Reads the console's own input buffer, opened as CONIN$, so that the keyboard
// is read even when standard input is a file or a pipe. Without a console
// (CONIN$ cannot be opened or is no console input) it returns at once. The
// input buffer is not emptied first: a key pressed earlier and still queued
// ends the wait at once. Each key press is one input event, so nothing of a
// special key is left behind for the next program; its release, still
// queued, is ignored by console programs. While waiting, line input, echo and
// Ctrl-C processing are off (Ctrl-C is a key like any other), and so is
// virtual-terminal input, which would deliver a cursor key as several
// character events; the mode is restored afterwards, also when a console
// control event ends the process during the wait.
void wait_for_key() noexcept {
  HANDLE keyboard =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (keyboard == INVALID_HANDLE_VALUE) return;
  DWORD original = 0;
  if (!GetConsoleMode(keyboard, &original)) {
    CloseHandle(keyboard);
    return;
  }

  saved_keyboard = SavedKeyboard{keyboard, original};
  SetConsoleCtrlHandler(restore_on_control_event, TRUE);
  DWORD raw =
      original & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                     ENABLE_PROCESSED_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
  // The events are read the same way when the mode cannot be changed; only
  // Ctrl-C then still ends the process.
  bool mode_changed = SetConsoleMode(keyboard, raw) != 0;

  INPUT_RECORD event;
  DWORD count = 0;
  while (ReadConsoleInputW(keyboard, &event, 1, &count) && count != 0 && !ends_wait(event)) {
  }

  if (mode_changed) SetConsoleMode(keyboard, original);
  SetConsoleCtrlHandler(restore_on_control_event, FALSE);
  CloseHandle(keyboard);
}

}  // namespace physlaw::app
