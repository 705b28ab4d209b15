/*
 * Keeps a file system in memory: files_ maps each path to its bytes and folders_ records the
 * folders made. A non-empty failure makes append, write_file, remove_file and rename_replacing
 * fail with "path: cause" and change nothing, while reads ignore it and fail only on a missing
 * path.
 */
#include "support/fake_files.h"

namespace quillax::testing {

// A missing file reads as empty text, the same as an empty file; file_size tells the two apart.
std::string FakeFiles::contents(const std::string& path) const {
  auto it = files_.find(path);
  return it != files_.end() ? it->second : std::string();
}

// Always inserts one slash, so ("a", "b") gives "a/b" and ("a/", "b") gives "a//b".
std::string FakeFiles::join(std::string_view folder, std::string_view name) {
  return std::string(folder) + "/" + std::string(name);
}

// Only a path already held as a file is refused; making a folder twice succeeds, and no parent
// folders are recorded.
bool FakeFiles::make_folders(const std::string& path, std::string& error) {
  if (files_.count(path) != 0) {
    error = path + ": not a folder";
    return false;
  }
  folders_.insert(path);
  return true;
}

// An absent file gives -1, so an empty file is told apart by its size of 0.
long long FakeFiles::file_size(const std::string& path) {
  auto it = files_.find(path);
  return it != files_.end() ? static_cast<long long>(it->second.size()) : -1;
}

bool FakeFiles::append(const std::string& path, std::string_view bytes, std::string& error) {
  if (!failure.empty()) {
    error = path + ": " + failure;
    return false;
  }
  // operator[] creates an absent file empty first, so appending to a new path makes it.
  files_[path].append(bytes);
  return true;
}

bool FakeFiles::read_file(const std::string& path, std::string& bytes, std::string& error) {
  auto it = files_.find(path);
  if (it == files_.end()) {
    error = path + ": missing";
    return false;
  }
  bytes = it->second;
  return true;
}

bool FakeFiles::write_file(const std::string& path, std::string_view bytes, std::string& error) {
  if (!failure.empty()) {
    error = path + ": " + failure;
    return false;
  }
  files_[path] = bytes;
  return true;
}

bool FakeFiles::remove_file(const std::string& path, std::string& error) {
  if (!failure.empty()) {
    error = path + ": " + failure;
    return false;
  }
  // Removing a path that holds no file still succeeds.
  files_.erase(path);
  return true;
}

// Lists only files, sorted by path; folders made with make_folders are not included.
std::set<std::string> FakeFiles::paths() const {
  std::set<std::string> out;
  for (const auto& [path, bytes] : files_) out.insert(path);
  return out;
}

bool FakeFiles::rename_replacing(const std::string& from, const std::string& to,
                                 std::string& error) {
  auto it = files_.find(from);
  // The cause names the source path, with missing when it is absent and no failure is set;
  // otherwise the failure cause is given.
  if (!failure.empty() || it == files_.end()) {
    error = from + ": " + (failure.empty() ? "missing" : failure);
    return false;
  }
  files_[to] = std::move(it->second);
  files_.erase(from);
  return true;
}

}  // namespace quillax::testing
