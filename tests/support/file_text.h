// What the program wrote, for tests that look into its files: a file's whole content as bytes
// (empty when it cannot be read), and the files below a folder that hold a secret.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace quillax::testing {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The regular files below `folder` whose bytes hold `secret`, passing over those whose path holds
// `skip` when it is not empty (a keyring's own files); `read` counts the files looked into.
inline std::vector<std::filesystem::path> files_holding(const std::filesystem::path& folder,
                                                        std::string_view secret, int& read,
                                                        std::string_view skip = {}) {
  std::vector<std::filesystem::path> holding;
  read = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    if (!skip.empty() && entry.path().string().find(skip) != std::string::npos) continue;
    ++read;
    if (read_file(entry.path()).find(secret) != std::string::npos) holding.push_back(entry.path());
  }
  return holding;
}

}  // namespace quillax::testing
