/*
 * Gives tests a scratch directory that lives as long as its object, plus free functions that share
 * no state with it and handle whole files and directory listings by path.
 */
#include "support/files.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace physlaw::support {

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& parent) {
  std::string pattern = (parent / "physlaw-test-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so pattern holds the real name only after success; on
  // failure path_ stays empty, which the destructor checks.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  // Passing an error code keeps file system errors from throwing out of the destructor, which
  // would end the test process.
  std::error_code ignored;
  // A test may have left the folder without write or search permission.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file_bytes(const std::string& path) {
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(path, ignored)) return "";  // no directory, no FIFO
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file_bytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> directory_entries(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  std::error_code ignored;
  // A directory that cannot be opened gives the end iterator, so the list is empty.
  for (const auto& entry : std::filesystem::directory_iterator(directory, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  // Iteration order is unspecified; sorting makes results comparable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace physlaw::support
