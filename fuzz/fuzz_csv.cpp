// The release record's CSV lines: any fields (a title from the network may hold anything)
// written by csv_line read back as exactly those fields, one record; and the reader takes any
// text without failing.
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "journal/csv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<std::string> fields;
  const std::size_t count = input.ConsumeIntegralInRange<std::size_t>(1, 12);
  for (std::size_t i = 0; i < count; ++i) fields.push_back(input.ConsumeRandomLengthString(128));
  const std::string rest = input.ConsumeRemainingBytesAsString();

  const std::string line = quillax::journal::csv_line(fields);
  const auto records = quillax::journal::parse_csv(line);
  quillax::fuzz::check(records.size() == 1, "csv_line: not one record");
  quillax::fuzz::check(records[0] == fields, "csv_line: the fields did not read back");

  // Two lines in a row stay two records: a line never runs into the next one.
  const auto two = quillax::journal::parse_csv(line + line);
  quillax::fuzz::check(two.size() == 2 && two[0] == fields && two[1] == fields,
                       "csv_line: two lines did not read back as two records");

  static_cast<void>(quillax::journal::parse_csv(rest));
  return 0;
}
