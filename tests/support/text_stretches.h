// A text given in stretches, as a body made while it goes out gives it.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "text/text_source.h"

namespace quillax::testing {

// A TextSource whose every read() starts a fresh walk over the same stored stretches, so one
// source can be read more than once and gives the same stretches each time.
class TextStretches final : public text::TextSource {
 public:
  explicit TextStretches(std::vector<std::string> stretches) : stretches_(std::move(stretches)) {}

  std::unique_ptr<Reader> read() const override { return std::make_unique<Next>(stretches_); }

  // The stretches joined in order, e.g. {"ab", "", "c"} gives "abc".
  std::string whole() const {
    std::string whole;
    for (const std::string& stretch : stretches_) whole += stretch;
    return whole;
  }

 private:
  struct Next final : Reader {
    explicit Next(const std::vector<std::string>& all) : all_(all) {}
    // Hands out the stretches in order. After the last one it empties `stretch` and returns false,
    // and does so again on any later call.
    bool next(std::string& stretch) override {
      stretch = at_ < all_.size() ? all_[at_] : std::string();
      return at_++ < all_.size();
    }
    // A reference to the source's own vector, so a reader must not outlive the TextStretches that
    // made it.
    const std::vector<std::string>& all_;
    std::size_t at_ = 0;
  };
  std::vector<std::string> stretches_;
};

}  // namespace quillax::testing
