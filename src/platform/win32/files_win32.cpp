// The files seam over Windows calls: the LocalAppData known folder, the zone's local time,
// FILE_APPEND_DATA writes handed to the system, MoveFileEx. Paths cross as UTF-8 and are widened
// here.
// windows.h first: the system headers after it build on its definitions.
// clang-format off
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include <algorithm>
#include <string>

#include "platform/files.h"
#include "platform/win32/utf8_wide.h"

namespace quillax::platform {
namespace {

// The system's words for a last-error code.
std::string why(DWORD error) {
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the buffer and writes its address
  // into `text`, which is why `&text` is passed cast as the buffer; LocalFree releases it whether
  // or not any text came back.
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
  if (text != nullptr) LocalFree(text);
  // Strips the trailing line break, spaces and full stop the system's text ends with, so it reads
  // cleanly inside the parentheses as "error N (message)"; with no message only "error N" remains.
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  return "error " + std::to_string(error) +
         (message.empty() ? "" : " (" + wide_to_utf8(message) + ")");
}

// 1970-01-01 in milliseconds since 1601-01-01, where a FILETIME counts from.
constexpr long long kUnixEpochMs = 11644473600000LL;

// A FILETIME holds a 64-bit count of 100-nanosecond ticks split into two 32-bit halves; shifting
// the high half up and OR-ing the low one rebuilds the count.
unsigned long long ticks_of(const FILETIME& time) {
  return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

class Win32Files : public Files {
 public:
  // Data and state share one folder under LocalAppData, while configuration goes under the roaming
  // known folder.
  std::string data_folder() override { return app_folder(); }
  std::string state_folder() override { return app_folder(); }
  std::string config_folder() override { return known_folder(FOLDERID_RoamingAppData); }
  std::string join(std::string_view folder, std::string_view name) override {
    std::string path(folder);
    // A separator is added only when the folder lacks one, so "C:\a" and "C:\a\" both join with
    // "b" to give "C:\a\b"; an empty folder yields the bare name.
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    return path.append(name);
  }

  LocalTime now() override {
    FILETIME utc{};
    GetSystemTimeAsFileTime(&utc);
    // Ticks divided by 10000 give milliseconds since 1601; subtracting the epoch offset gives Unix
    // milliseconds, which local_time_at turns back into ticks.
    return local_time_at(static_cast<long long>(ticks_of(utc) / 10000) - kUnixEpochMs);
  }

  std::string system_name() override {
    // GetVersionEx lies to programs without a manifest entry; the ntdll call does not.
    using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto get = ntdll != nullptr ? reinterpret_cast<RtlGetVersion>(reinterpret_cast<void*>(
                                            GetProcAddress(ntdll, "RtlGetVersion")))
                                      : nullptr;
    // When RtlGetVersion cannot be found or returns a nonzero status, the name falls back to plain
    // "Windows" without a version.
    if (get == nullptr || get(&info) != 0) return "Windows";
    return "Windows " + std::to_string(info.dwMajorVersion) + "." +
           std::to_string(info.dwMinorVersion) + "." + std::to_string(info.dwBuildNumber);
  }

  bool make_folders(const std::string& path, std::string& error) override {
    if (path.empty()) {
      error = "no folder";
      return false;
    }
    const std::wstring w = utf8_to_wide(path);
    // The search starts at index 3 to pass over a drive root: for "C:\a\b" the prefixes created
    // are "C:\a", then the whole path, since substr(0, npos) takes everything.
    for (std::size_t sep = w.find_first_of(L"\\/", 3);; sep = w.find_first_of(L"\\/", sep + 1)) {
      const std::wstring part = w.substr(0, sep);
      // A prefix that already exists is skipped; any other failure stops the loop and names that
      // prefix.
      if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        error = wide_to_utf8(part) + ": " + why(GetLastError());
        return false;
      }
      if (sep == std::wstring::npos) break;
    }
    // ERROR_ALREADY_EXISTS also comes back when a file holds the name, so the final check makes
    // sure the whole path really is a folder.
    const DWORD attributes = GetFileAttributesW(w.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      error = path + ": not a folder";
      return false;
    }
    return true;
  }

  long long file_size(const std::string& path) override {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // A path that cannot be queried, such as a missing file, gives -1; otherwise the size is
    // rebuilt from its two 32-bit halves.
    if (!GetFileAttributesExW(utf8_to_wide(path).c_str(), GetFileExInfoStandard, &data)) return -1;
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }

  bool append(const std::string& path, std::string_view bytes, std::string& error) override {
    // FILE_APPEND_DATA alone: every write lands at the end, never over what is there.
    HANDLE file = CreateFileW(utf8_to_wide(path).c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // OPEN_ALWAYS creates a missing file, so a failure here comes from the path or from access to
    // it.
    if (file == INVALID_HANDLE_VALUE) {
      error = path + ": " + why(GetLastError());
      return false;
    }
    DWORD written = 0;
    // A write counts as done only if the call succeeds and every byte was written.
    bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size();
    if (!ok) error = path + ": " + why(GetLastError());
    CloseHandle(file);
    return ok;
  }

  bool read_file(const std::string& path, std::string& bytes, std::string& error) override {
    HANDLE file = CreateFileW(utf8_to_wide(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      error = path + ": " + why(GetLastError());
      return false;
    }
    // The buffer is cleared only after the open succeeds, so a failed open leaves it untouched; a
    // failed read leaves whatever was read before the error.
    bytes.clear();
    char buffer[4096];
    bool ok = true;
    for (;;) {
      DWORD n = 0;
      if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
        error = path + ": " + why(GetLastError());
        ok = false;
        break;
      }
      // A successful read of zero bytes marks the end of the file.
      if (n == 0) break;
      bytes.append(buffer, n);
    }
    CloseHandle(file);
    return ok;
  }

  bool write_file(const std::string& path, std::string_view bytes, std::string& error) override {
    // CREATE_ALWAYS truncates or creates the file, and a share mode of 0 keeps others from opening
    // it while it is written.
    HANDLE file = CreateFileW(utf8_to_wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      error = path + ": " + why(GetLastError());
      return false;
    }
    DWORD written = 0;
    // On the disk before a rename makes it the file: a power cut never leaves an empty one.
    const bool ok =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size() && FlushFileBuffers(file);
    if (!ok) error = path + ": " + why(GetLastError());
    CloseHandle(file);
    return ok;
  }

  bool remove_file(const std::string& path, std::string& error) override {
    // A file that is already gone counts as removed, so removing the same path twice succeeds both
    // times.
    if (DeleteFileW(utf8_to_wide(path).c_str())) return true;
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
    error = path + ": " + why(code);
    return false;
  }

  bool rename_replacing(const std::string& from, const std::string& to,
                        std::string& error) override {
    // MOVEFILE_REPLACE_EXISTING lets the rename overwrite `to`; together with write_file's flush
    // this replaces a file by writing a copy and then renaming it.
    if (MoveFileExW(utf8_to_wide(from).c_str(), utf8_to_wide(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING))
      return true;
    error = from + ": " + why(GetLastError());
    return false;
  }

 private:
  static std::string app_folder() { return known_folder(FOLDERID_LocalAppData); }

  // The program's folder inside a known folder of the user's; empty when the system names none.
  static std::string known_folder(REFKNOWNFOLDERID id) {
    PWSTR folder = nullptr;
    std::string path;
    // `folder` is freed whether or not the call succeeded; on failure `path` stays empty.
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &folder))) {
      path = wide_to_utf8(folder) + "\\Quillax";
    }
    CoTaskMemFree(folder);
    return path;
  }
};

}  // namespace

LocalTime local_time_at(long long unix_ms) {
  LocalTime t;
  // Moments before 1601 clamp to zero; milliseconds times 10000 give 100-nanosecond ticks, which
  // are then split into the FILETIME's two halves.
  const unsigned long long ticks =
      static_cast<unsigned long long>(std::max(0LL, unix_ms + kUnixEpochMs)) * 10000;
  const FILETIME utc{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc_time{};
  SYSTEMTIME local{};
  FILETIME local_file{};
  // The zone's rule for that moment (standard or daylight time), not for today.
  if (!FileTimeToSystemTime(&utc, &utc_time) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &utc_time, &local) ||
      !SystemTimeToFileTime(&local, &local_file)) {
    // If any conversion fails, the default-constructed LocalTime is returned.
    return t;
  }
  t.year = local.wYear;
  t.month = local.wMonth;
  t.day = local.wDay;
  t.hour = local.wHour;
  t.minute = local.wMinute;
  t.second = local.wSecond;
  t.millisecond = local.wMilliseconds;
  // The UTC offset is local ticks minus UTC ticks; one minute is 60 × 10^7 ticks, so a zone one
  // hour ahead gives 36,000,000,000 ticks, which is 60 minutes.
  const long long offset_ticks =
      static_cast<long long>(ticks_of(local_file)) - static_cast<long long>(ticks);
  t.utc_offset_minutes = static_cast<int>(offset_ticks / (60LL * 10000000));
  return t;
}

Files& system_files() {
  // A function-local static: it is built on the first call and the same instance is returned to
  // every caller after that.
  static Win32Files files;
  return files;
}

}  // namespace quillax::platform
