// quillax.exe as built: the PE header declares what Windows needs to load it at a random address
// (with relocations to do so), keep its data from running, and treat it as a program of a
// remote-desktop session. Read with a small reader of its own, not with the system's loader.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

// The fields of a PE image's headers that say how it is loaded.
struct ExeHeader {
  std::uint16_t machine = 0;
  std::uint16_t file_characteristics = 0;  // COFF header
  std::uint16_t subsystem = 0;
  std::uint16_t dll_characteristics = 0;
  std::uint32_t relocation_table_size = 0;  // data directory 5, the base relocations
};

class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}

  // The little-endian number of `width` bytes at `offset`; nullopt past the end.
  std::optional<std::uint32_t> number(std::size_t offset, std::size_t width) const {
    if (offset > bytes_.size() || bytes_.size() - offset < width) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = width; i-- > 0;) {
      value = (value << 8) | static_cast<unsigned char>(bytes_[offset + i]);
    }
    return value;
  }

 private:
  const std::string& bytes_;
};

// The header of a 64-bit (PE32+) image; nullopt when `bytes` is not one.
std::optional<ExeHeader> read_exe_header(const std::string& bytes) {
  const Reader reader(bytes);
  if (bytes.compare(0, 2, "MZ") != 0) return std::nullopt;
  const auto pe = reader.number(0x3c, 4);
  if (!pe || *pe > bytes.size() || bytes.compare(*pe, 4, std::string("PE\0\0", 4)) != 0) {
    return std::nullopt;
  }
  const std::size_t coff = *pe + 4;
  const std::size_t optional = coff + 20;
  const auto machine = reader.number(coff, 2);
  const auto characteristics = reader.number(coff + 18, 2);
  const auto magic = reader.number(optional, 2);
  if (!machine || !characteristics || !magic || *magic != 0x20b) return std::nullopt;
  const auto subsystem = reader.number(optional + 68, 2);
  const auto dll_characteristics = reader.number(optional + 70, 2);
  const auto directories = reader.number(optional + 108, 4);
  if (!subsystem || !dll_characteristics || !directories) return std::nullopt;
  ExeHeader header;
  header.machine = static_cast<std::uint16_t>(*machine);
  header.file_characteristics = static_cast<std::uint16_t>(*characteristics);
  header.subsystem = static_cast<std::uint16_t>(*subsystem);
  header.dll_characteristics = static_cast<std::uint16_t>(*dll_characteristics);
  constexpr std::uint32_t kBaseRelocations = 5;
  if (*directories > kBaseRelocations) {
    const auto size = reader.number(optional + 112 + 8 * kBaseRelocations + 4, 4);
    if (!size) return std::nullopt;
    header.relocation_table_size = *size;
  }
  return header;
}

ExeHeader program_header() {
  std::ifstream file(QUILLAX_PROGRAM, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::optional<ExeHeader> header = read_exe_header(bytes);
  if (!header) ADD_FAILURE() << QUILLAX_PROGRAM << " (" << bytes.size() << " bytes) is no PE32+";
  return header.value_or(ExeHeader{});
}

TEST(ExeHeader, IsA64BitWindowProgram) {
  const ExeHeader header = program_header();
  EXPECT_EQ(header.machine, 0x8664);  // AMD64
  EXPECT_EQ(header.subsystem, 2);     // the Windows GUI: no console opens with the window
}

TEST(ExeHeader, DeclaresTheLoadersProtections) {
  const ExeHeader header = program_header();
  const struct {
    const char* name;
    std::uint16_t bit;
  } kFlags[] = {
      {"HIGH_ENTROPY_VA (64-bit address randomisation)", 0x0020},
      {"DYNAMIC_BASE (address randomisation)", 0x0040},
      {"NX_COMPAT (no code runs from data)", 0x0100},
      {"TERMINAL_SERVER_AWARE (a remote-desktop session's own program)", 0x8000},
  };
  for (const auto& flag : kFlags) {
    EXPECT_NE(header.dll_characteristics & flag.bit, 0)
        << flag.name << " is missing from DllCharacteristics 0x" << std::hex
        << header.dll_characteristics;
  }
  // Randomisation needs the relocations to move the image: they must not have been stripped.
  EXPECT_EQ(header.file_characteristics & 0x0001, 0) << "IMAGE_FILE_RELOCS_STRIPPED is set";
  EXPECT_GT(header.relocation_table_size, 0u) << "no base relocation table";
}

}  // namespace
