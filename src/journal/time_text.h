// Local times as the record and the log write them.
#pragma once

#include <string>

#include "platform/files.h"

namespace quillax::journal {

// ISO 8601 with seconds and the UTC offset: "2026-12-13T11:35:42+08:00"; with `milliseconds`,
// "2026-12-13T11:35:42.123+08:00".
std::string iso_time(const platform::LocalTime& time, bool milliseconds = false);

// "2026-12-13 11:35", the way a tooltip tells a time.
std::string short_time(const platform::LocalTime& time);

// The same moment `milliseconds` later, in the same UTC offset (calendar carried over).
platform::LocalTime later(const platform::LocalTime& time, long long milliseconds);

}  // namespace quillax::journal
