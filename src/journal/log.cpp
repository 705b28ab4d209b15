#include "journal/log.h"

#include "journal/time_text.h"

namespace quillax::journal {

DiagnosticsLog::DiagnosticsLog(platform::Files& files, long long cap)
    : files_(files), cap_(cap), folder_(files.state_folder()) {
  if (folder_.empty()) return;
  path_ = files_.join(folder_, "quillax.log");
  rotated_path_ = files_.join(folder_, "quillax.1.log");
}

bool DiagnosticsLog::write(std::string_view line) {
  if (path_.empty()) return false;
  std::string entry = iso_time(files_.now(), true);
  entry += ' ';
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    entry += byte < 0x20 || byte == 0x7F ? ' ' : c;
  }
  entry += '\n';
  std::string error;
  if (size_ < 0) {
    if (!files_.make_folders(folder_, error)) return false;
    size_ = files_.file_size(path_);
    if (size_ < 0) size_ = 0;
  }
  if (size_ > 0 && size_ + static_cast<long long>(entry.size()) > cap_) {
    // A failed rename keeps writing to the one file rather than losing the line.
    if (files_.rename_replacing(path_, rotated_path_, error)) size_ = 0;
  }
  if (!files_.append(path_, entry, error)) {
    size_ = -1;  // look again next time: the folder may come back
    return false;
  }
  size_ += static_cast<long long>(entry.size());
  return true;
}

}  // namespace quillax::journal
