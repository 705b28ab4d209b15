// What every files backend shares: a file replaced whole through a rename.
#include "platform/files.h"

namespace quillax::platform {

bool replace_file(Files& files, const std::string& path, std::string_view bytes,
                  std::string& error) {
  const std::string partial = path + ".partial";
  if (files.write_file(partial, bytes, error) && files.rename_replacing(partial, path, error)) {
    return true;
  }
  // Nothing half made stays behind; the old file, if any, is untouched.
  std::string ignored;
  files.remove_file(partial, ignored);
  return false;
}

}  // namespace quillax::platform
