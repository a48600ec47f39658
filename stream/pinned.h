#pragma once

namespace physlaw::stream {

// A base for the structs whose source or sink points into the struct itself
// (its buffer, or the struct as the refill's context): a copy would point at
// the old object, so deriving from Pinned makes copying and moving fail to
// compile.
struct Pinned {
  Pinned() = default;
  Pinned(const Pinned&) = delete;
  Pinned& operator=(const Pinned&) = delete;
};

}  // namespace physlaw::stream
