// A text made a stretch at a time and never held whole: a release built from a large order page
// is written while it goes out, from the page itself.
#pragma once

#include <memory>
#include <string>

namespace quillax::text {

// Each reading starts from the beginning (a redirected request sends its body again) and gives
// the same stretches. A stretch ends between two characters, so each converts on its own to
// what it is inside the whole. A source is read from one thread at a time.
class TextSource {
 public:
  class Reader {
   public:
    virtual ~Reader() = default;
    // Puts the next stretch into `stretch` (which may come back empty before the end); false,
    // with `stretch` empty, once the text is over.
    virtual bool next(std::string& stretch) = 0;
  };

  virtual ~TextSource() = default;
  virtual std::unique_ptr<Reader> read() const = 0;
};

// The whole text of `source`, for a reader that wants it so.
std::string whole_text(const TextSource& source);

}  // namespace quillax::text
