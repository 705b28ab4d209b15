// Code page 936 over the system's converter: every double-byte code, and the user-defined
// areas, which Windows maps to private-use characters and back.
#include <string>

#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace quillax::platform {
namespace {

bool is_trail(int byte) { return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFE); }

// The user-defined areas, in the order Windows numbers their private-use characters.
bool user_defined(int lead, int trail) {
  return (lead >= 0xAA && lead <= 0xAF && trail >= 0xA1) ||
         (lead >= 0xF8 && lead <= 0xFE && trail >= 0xA1) ||
         (lead >= 0xA1 && lead <= 0xA7 && trail <= 0xA0);
}

TEST(Win32Codepage, EveryDoubleByteCodeRoundTripsAndNeverBecomesAscii) {
  int assigned = 0;
  int private_use = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (!is_trail(trail)) continue;
      const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
      const std::u16string wide = multibyte_to_wide(code, kGbkCodePage);
      ASSERT_EQ(wide.size(), 1u) << std::hex << lead << ' ' << trail;
      EXPECT_GE(wide[0], 0x80) << std::hex << lead << ' ' << trail;
      if (wide[0] == u'\uFFFD') continue;
      ++assigned;
      EXPECT_EQ(wide_to_multibyte(wide, kGbkCodePage), code) << std::hex << lead << ' ' << trail;
      const bool pua = wide[0] >= 0xE000 && wide[0] <= 0xF8FF;
      if (pua) ++private_use;
      if (user_defined(lead, trail)) {
        EXPECT_TRUE(pua) << std::hex << lead << ' ' << trail;
      }
    }
  }
  // 21886 graphic codes plus the 1894 user-defined ones.
  EXPECT_GE(assigned, 21886 + 1894 - 80);
  EXPECT_GE(private_use, 1894);
}

TEST(Win32Codepage, UserDefinedAreasStartAtTheFirstPrivateUseCharacter) {
  EXPECT_EQ(multibyte_to_wide("\xAA\xA1", kGbkCodePage), u"\uE000");
  EXPECT_EQ(multibyte_to_wide("\xAA\xA2", kGbkCodePage), u"\uE001");
  EXPECT_EQ(wide_to_multibyte(u"\uE000", kGbkCodePage), "\xAA\xA1");
  // A lead byte whose next byte cannot trail stands alone and keeps that byte.
  EXPECT_EQ(multibyte_to_wide("\xA1\r\n", kGbkCodePage), u"\uFFFD\r\n");
  EXPECT_EQ(multibyte_to_wide("\x81\x30", kGbkCodePage), u"\uFFFD0");
  // A clean text takes the whole-text path; one bad character does not spoil its neighbours.
  const std::string text = "\xD6\xD0\xCE\xC4";  // 中文
  EXPECT_EQ(multibyte_to_wide(text + "\xFF" + text, kGbkCodePage), u"中文\uFFFD中文");
  EXPECT_EQ(wide_to_multibyte(u"中文\U0001F600中文", kGbkCodePage), text + "?" + text);
}

}  // namespace
}  // namespace quillax::platform
