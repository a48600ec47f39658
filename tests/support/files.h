#pragma once

// Temporary folders and whole-file reads and writes for the tests.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace physlaw::support {

// A fresh, empty directory, removed with everything in it when the object
// goes away: in the system's folder for temporary files, or in `parent`.
// path() is empty when it could not be made.
class TempDir {
 public:
  TempDir();
  explicit TempDir(const std::filesystem::path& parent);
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  std::string file(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// The bytes of the regular file at `path` (a link is followed); empty when
// there is none or it cannot be read.
std::string read_file_bytes(const std::string& path);

// Creates or empties the file at `path` and writes `bytes` to it.
void write_file_bytes(const std::string& path, std::string_view bytes);

// The names in `directory`, sorted.
std::vector<std::string> directory_entries(const std::filesystem::path& directory);

}  // namespace physlaw::support
