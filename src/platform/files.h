// The files seam: what the release record, the diagnostics log and the resume settings need of
// the operating system (the user's data, state and settings folders, the local time, a
// description of the system, making folders, appending to a file so that a finished write
// survives the process, a file's size, reading, writing and removing a small file, and a
// rename). The POSIX backend lives in platform/posix, the Win32 one in platform/win32; tests
// use the in-memory files of tests/support. Paths and texts here are UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace quillax::platform {

// A moment in local time.
struct LocalTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  int utc_offset_minutes = 0;  // local time minus UTC
};

// No call raises. A failing call returns false, -1 or empty and, where it has one, says why in
// `error` (the system's own words). Any thread.
class Files {
 public:
  virtual ~Files() = default;

  // The folder the program keeps its data in: %LOCALAPPDATA%\Quillax on Windows (the known
  // folder), $XDG_DATA_HOME/quillax elsewhere (~/.local/share/quillax without it). Empty when
  // the system names none.
  virtual std::string data_folder() = 0;
  // The folder the program keeps its state (the log) in: %LOCALAPPDATA%\Quillax on Windows,
  // $XDG_STATE_HOME/quillax elsewhere (~/.local/state/quillax without it).
  virtual std::string state_folder() = 0;
  // The folder the program keeps its settings in: %APPDATA%\Quillax on Windows (the roaming
  // known folder), $XDG_CONFIG_HOME/quillax elsewhere (~/.config/quillax without it).
  virtual std::string config_folder() = 0;
  // `folder` and `name` joined with the system's separator.
  virtual std::string join(std::string_view folder, std::string_view name) = 0;

  // The local time now, with its offset from UTC.
  virtual LocalTime now() = 0;
  // The operating system's name and version, e.g. "Linux 6.1.0-13-amd64 x86_64".
  virtual std::string system_name() = 0;

  // Makes `path` and any missing parents; true when it is a folder afterwards.
  virtual bool make_folders(const std::string& path, std::string& error) = 0;
  // The size of a file in bytes; -1 when it is missing or cannot be looked at.
  virtual long long file_size(const std::string& path) = 0;
  // Appends `bytes` to `path` (made when missing) in one write and hands them to the system
  // before returning: a process killed afterwards leaves them whole. Never truncates. False
  // when not all of them were written.
  virtual bool append(const std::string& path, std::string_view bytes, std::string& error) = 0;
  // The whole of the file `path` into `bytes`; false when it is missing or cannot be read.
  virtual bool read_file(const std::string& path, std::string& bytes, std::string& error) = 0;
  // Makes `path` hold exactly `bytes` (made when missing, readable and writable by this user
  // only), handed to the disk before returning. A kill in the middle may leave it partial: a
  // file that must never be seen half written is written under another name and renamed.
  virtual bool write_file(const std::string& path, std::string_view bytes, std::string& error) = 0;
  // Removes the file `path`; true when there is none afterwards, also when there was none.
  virtual bool remove_file(const std::string& path, std::string& error) = 0;
  // Renames `from` to `to`, replacing a file there.
  virtual bool rename_replacing(const std::string& from, const std::string& to,
                                std::string& error) = 0;
};

// The backend's files; process-wide.
Files& system_files();

// The moment `unix_ms` (milliseconds since 1970-01-01 UTC) in the system's time zone, with the
// offset that zone has at that moment; the backend's Files::now() is this for the present. Any
// thread.
LocalTime local_time_at(long long unix_ms);

// Replaces `path` whole with `bytes`: written and handed to the disk as "<path>.partial", then
// renamed over it, so that a kill at any moment leaves either the old file or the new one.
bool replace_file(Files& files, const std::string& path, std::string_view bytes,
                  std::string& error);

}  // namespace quillax::platform
