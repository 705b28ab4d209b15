// The files seam over POSIX calls: XDG folders, localtime_r, O_APPEND writes.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "platform/files.h"

namespace quillax::platform {
namespace {

// $VARIABLE when it is an absolute path (the XDG rule), else $HOME/fallback; empty without
// either.
std::string xdg_folder(const char* variable, const char* fallback) {
  // An XDG variable counts only when it holds an absolute path, so XDG_DATA_HOME=/data gives
  // /data/quillax, while a relative or unset value falls back to $HOME, e.g.
  // /home/a/.local/share/quillax.
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return std::string(value) + "/quillax";
  const char* home = std::getenv("HOME");
  // An empty result stands for no folder at all; make_folders turns it into the error "no folder".
  if (home == nullptr || home[0] == '\0') return {};
  return std::string(home) + "/" + fallback + "/quillax";
}

std::string why(int error) { return std::strerror(error); }

class PosixFiles : public Files {
 public:
  std::string data_folder() override { return xdg_folder("XDG_DATA_HOME", ".local/share"); }
  std::string state_folder() override { return xdg_folder("XDG_STATE_HOME", ".local/state"); }
  std::string config_folder() override { return xdg_folder("XDG_CONFIG_HOME", ".config"); }
  // A slash is added only between a non-empty folder that lacks one and the name, so ("/a", "b")
  // and ("/a/", "b") both give "/a/b", and ("", "b") gives "b".
  std::string join(std::string_view folder, std::string_view name) override {
    std::string path(folder);
    if (!path.empty() && path.back() != '/') path += '/';
    return path.append(name);
  }

  LocalTime now() override {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    // Milliseconds since the epoch, so local_time_at does all the calendar work for both the clock
    // and stored times.
    return local_time_at(static_cast<long long>(tv.tv_sec) * 1000 + tv.tv_usec / 1000);
  }

  std::string system_name() override {
    utsname name{};
    // A failed uname still yields a printable name rather than an error.
    if (uname(&name) != 0) return "unknown";
    return std::string(name.sysname) + " " + name.release + " " + name.machine;
  }

  bool make_folders(const std::string& path, std::string& error) override {
    if (path.empty()) {
      error = "no folder";
      return false;
    }
    // The search starts at 1 so a leading '/' never yields an empty prefix; "/a/b" creates "/a"
    // and then "/a/b", and the final pass uses the whole path (substr with npos).
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
      const std::string part = path.substr(0, slash);
      // EEXIST is accepted so that existing ancestors pass, but it is also returned when a plain
      // file holds the name.
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
        error = part + ": " + why(errno);
        return false;
      }
      if (slash == std::string::npos) break;
    }
    struct stat info {};
    // This stat catches that case for the final path: only a real folder at the end counts as
    // success.
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      error = path + ": not a folder";
      return false;
    }
    return true;
  }

  long long file_size(const std::string& path) override {
    struct stat info {};
    // -1 covers both a missing file and one that cannot be examined.
    if (stat(path.c_str(), &info) != 0) return -1;
    return static_cast<long long>(info.st_size);
  }

  bool append(const std::string& path, std::string_view bytes, std::string& error) override {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      error = path + ": " + why(errno);
      return false;
    }
    // One write for the whole line, so that another writer never lands in the middle of it.
    std::size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
      const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      // An interrupted call is retried without counting as a failure.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A write of zero bytes is reported as ENOSPC, so the loop cannot spin without making
        // progress.
        error = path + ": " + why(n < 0 ? errno : ENOSPC);
        ok = false;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    // A close error is reported only when nothing failed before it, so the first cause survives in
    // `error`.
    if (close(fd) != 0 && ok) {
      error = path + ": " + why(errno);
      ok = false;
    }
    return ok;
  }

  bool read_file(const std::string& path, std::string& bytes, std::string& error) override {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      error = path + ": " + why(errno);
      return false;
    }
    // The output is cleared only after a successful open, so on a read error it holds whatever was
    // read so far.
    bytes.clear();
    char buffer[4096];
    bool ok = true;
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = path + ": " + why(errno);
        ok = false;
      }
      // The loop ends on end of file (0) or on an error already recorded above.
      if (n <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return ok;
  }

  bool write_file(const std::string& path, std::string_view bytes, std::string& error) override {
    // O_TRUNC discards any earlier contents, which is why callers write to a side file and rename
    // it into place.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
      error = path + ": " + why(errno);
      return false;
    }
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
      const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = path + ": " + why(n < 0 ? errno : ENOSPC);
        ok = false;
      } else {
        done += static_cast<std::size_t>(n);
      }
    }
    // On the disk before a rename makes it the file: a power cut never leaves an empty one.
    if (ok && fsync(fd) != 0) {
      error = path + ": " + why(errno);
      ok = false;
    }
    if (close(fd) != 0 && ok) {
      error = path + ": " + why(errno);
      ok = false;
    }
    return ok;
  }

  bool remove_file(const std::string& path, std::string& error) override {
    // A file that is already absent counts as removed.
    if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    error = path + ": " + why(errno);
    return false;
  }

  bool rename_replacing(const std::string& from, const std::string& to,
                        std::string& error) override {
    // POSIX rename replaces `to` in one step on the same file system; the error names the source
    // path.
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    error = from + ": " + why(errno);
    return false;
  }
};

}  // namespace

LocalTime local_time_at(long long unix_ms) {
  // Floor modulo keeps times before the epoch correct: -1 ms gives 999 ms and -1 s, not -1 ms and
  // 0 s.
  const long long milliseconds = ((unix_ms % 1000) + 1000) % 1000;
  const time_t seconds = static_cast<time_t>((unix_ms - milliseconds) / 1000);
  tm local{};
  localtime_r(&seconds, &local);
  LocalTime t;
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  t.second = local.tm_sec;
  t.millisecond = static_cast<int>(milliseconds);
  // tm_gmtoff is in seconds east of UTC, so +8 h becomes 480.
  t.utc_offset_minutes = static_cast<int>(local.tm_gmtoff / 60);
  return t;
}

Files& system_files() {
  // A function-local static, built once on the first call and shared by every caller afterwards.
  static PosixFiles files;
  return files;
}

}  // namespace quillax::platform
