/*
 * Body::Reader walks a body held whole by an offset into the shared bytes, or pulls stretches from
 * its own reader of the source; whole() copies the held bytes or drains a reader into a buffer of
 * the announced size.
 */
#include "platform/net/exchange.h"

#include <algorithm>
#include <cstring>

namespace quillax::platform {

Body::Reader::Reader(const Body& body)
    : bytes_(body.bytes()), source_(body.source_ ? body.source_->read() : nullptr) {}

std::size_t Body::Reader::read(unsigned char* into, std::size_t room) {
  if (bytes_ != nullptr) {
    const std::size_t n = std::min(room, bytes_->size() - at_);
    if (n > 0) std::memcpy(into, bytes_->data() + at_, n);
    at_ += n;
    return n;
  }
  if (source_ == nullptr) return 0;
  // A stretch may come empty before the end: the next one is looked at.
  while (at_ == stretch_.size()) {
    at_ = 0;
    if (!source_->next(stretch_)) {
      source_.reset();
      return 0;
    }
  }
  const std::size_t n = std::min(room, stretch_.size() - at_);
  std::memcpy(into, stretch_.data() + at_, n);
  at_ += n;
  return n;
}

Bytes Body::whole() const {
  if (bytes_) return *bytes_;
  Bytes whole(size_);
  Reader reader(*this);
  std::size_t filled = 0;
  while (filled < whole.size()) {
    const std::size_t n = reader.read(whole.data() + filled, whole.size() - filled);
    if (n == 0) break;
    filled += n;
  }
  // The buffer is trimmed to what arrived: with a size of 5 and a source giving 3 bytes, the
  // result has 3; a source giving more than the size is cut off at it.
  whole.resize(filled);
  return whole;
}

}  // namespace quillax::platform
