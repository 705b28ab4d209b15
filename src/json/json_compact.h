// The compact form of a document that has been read but not changed: the source text kept as it
// came, with an index of its containers. A value is read out of the source only when it is
// asked for, so a large answer costs little more than its own bytes. Internal to src/json.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "json/json_value.h"
#include "text/text.h"

namespace quillax::json {

// Words kept in blocks of one size: growing never copies what is there, so the index of a large
// text is never held twice while it is made.
class WordBlocks {
 public:
  std::size_t size() const { return size_; }
  std::uint32_t operator[](std::size_t i) const { return blocks_[i >> kShift][i & kMask]; }
  void push_back(std::uint32_t word) {
    // Left unset: a block is written word by word, and a small text touches only its start.
    if ((size_ & kMask) == 0)
      blocks_.push_back(std::make_unique_for_overwrite<std::uint32_t[]>(kMask + 1));
    blocks_.back()[size_ & kMask] = word;
    ++size_;
  }

 private:
  static constexpr std::size_t kShift = 14;  // 64 KiB a block
  static constexpr std::size_t kMask = (std::size_t{1} << kShift) - 1;
  std::vector<std::unique_ptr<std::uint32_t[]>> blocks_;
  std::size_t size_ = 0;
};

class Compact {
 public:
  // How the source's bytes stand for characters: local text, or UTF-8 already found valid.
  enum class Encoding : unsigned char { Local, Utf8 };

  // A value of the source: a container's place in the index, or a scalar's first byte.
  using Ref = std::uint32_t;

  // The compact form of `source` when it is one JSON object or array that the reader takes
  // (JSON white space around it) and no deeper than `max_depth`; nullptr for anything else,
  // which the caller reads into a tree instead. The source is moved in, never copied; it is
  // left as it was when there is no compact form.
  static std::unique_ptr<Compact> build(std::string& source, Encoding encoding, int max_depth);
  static std::unique_ptr<Compact> build(Bytes& source, Encoding encoding, int max_depth);

  Ref root() const { return root_; }
  Kind kind(Ref r) const;
  // Elements of an array (members of an object).
  std::size_t size(Ref r) const;
  // Element `i` of an array; nullopt past its end.
  std::optional<Ref> element(Ref array, std::size_t i) const;
  // The member of an object with that name (of several with one name, the last, as the reader
  // keeps); nullopt when there is none.
  std::optional<Ref> member(Ref object, std::u16string_view name) const;
  // The value read out of the source, exactly as the reader gives it.
  Value value(Ref r) const;
  // The string at `r` as local text, each marker a backslash: the same bytes as converting
  // value(r)'s text (to_local with `keep`), read in pieces of about `piece` bytes so that a
  // long text is never held whole as UTF-16. With a `limit`, only text::head(text, limit) of
  // it: what lies beyond is never converted.
  static constexpr std::size_t kPiece = std::size_t{1} << 16;
  std::string local_string(Ref r, bool keep, std::size_t piece = kPiece,
                           std::size_t limit = text::npos) const;
  // One stretch of that text, about `piece` code units, appended to `out`: the stretch that
  // begins at source byte `from` (0: the text's start). Returns where the next one begins, 0
  // after the last. The stretches together are local_string's text.
  std::size_t local_stretch(Ref r, std::size_t from, bool keep, std::size_t piece,
                            std::string& out) const;

 private:
  Compact(std::string text, Bytes bytes, Encoding encoding, int max_depth);
  template <typename Source>
  static std::unique_ptr<Compact> build_from(Source& source, Encoding encoding, int max_depth);
  // One past the last byte of a container or number.
  std::size_t end_of(Ref r) const;
  std::u16string decode(std::size_t begin, std::size_t end) const;
  // The text of the string whose opening quote is at `at`.
  std::u16string string_at(std::size_t at) const;
  // Walks the string token at `at`: `run(begin, end)` for each stretch of bytes between escapes,
  // `unit(c)` for each escape's code unit, in order. Returns the offset of the closing quote.
  template <class Run, class Unit>
  std::size_t walk_string(std::size_t at, Run&& run, Unit&& unit) const;
  // Within a string: how many bytes the character at `p` of a run takes (`gbk`: the source is
  // GBK), and the code unit of the escape at `p`, with `p` moved past it.
  std::size_t run_step(std::size_t p, bool gbk) const;
  char16_t escape_at(std::size_t& p) const;
  bool name_is(std::size_t at, std::u16string_view name) const;
  // The code page the source's bytes are in.
  int code_page() const;

  std::string text_;
  Bytes bytes_;
  std::string_view source_;
  Encoding encoding_;
  int max_depth_;
  // Each container as [members << 1 | is object, first byte, one past its last byte], then
  // per element its Ref, per member the first byte of its name and its Ref. Children come
  // before their parents.
  WordBlocks tape_;
  Ref root_ = 0;
  // Names of large objects, built the first time one is looked in.
  using NameIndex = std::unordered_map<std::u16string, Ref>;
  mutable std::unordered_map<Ref, std::unique_ptr<NameIndex>> names_;
};

}  // namespace quillax::json
