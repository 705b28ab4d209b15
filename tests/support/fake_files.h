// In-memory files behind the platform::Files seam: folders and file contents live in a map, the
// clock is set by the test, and appends and renames can be made to fail as a full disk or a
// read-only folder would.
#pragma once

#include <map>
#include <set>
#include <string>

#include "platform/files.h"

namespace quillax::testing {

class FakeFiles : public platform::Files {
 public:
  // The folders the seam names: /data/quillax and /state/quillax unless set otherwise.
  std::string data = "/data/quillax";
  std::string state = "/state/quillax";
  std::string config = "/config/quillax";
  platform::LocalTime time;
  // While not empty, every append, write, removal and rename fails with this error.
  std::string failure;

  // A file's bytes (empty when missing); whether it exists.
  std::string contents(const std::string& path) const;
  bool exists(const std::string& path) const { return files_.count(path) != 0; }

  std::string data_folder() override { return data; }
  std::string state_folder() override { return state; }
  std::string config_folder() override { return config; }
  std::string join(std::string_view folder, std::string_view name) override;
  platform::LocalTime now() override { return time; }
  std::string system_name() override { return "FakeOS 1.0"; }
  bool make_folders(const std::string& path, std::string& error) override;
  long long file_size(const std::string& path) override;
  bool append(const std::string& path, std::string_view bytes, std::string& error) override;
  bool read_file(const std::string& path, std::string& bytes, std::string& error) override;
  bool write_file(const std::string& path, std::string_view bytes, std::string& error) override;
  bool remove_file(const std::string& path, std::string& error) override;
  bool rename_replacing(const std::string& from, const std::string& to,
                        std::string& error) override;
  // Every path that holds a file, in order.
  std::set<std::string> paths() const;

 private:
  std::map<std::string, std::string> files_;
  std::set<std::string> folders_;
};

}  // namespace quillax::testing
