// A value installed for the calling thread while an object lives: what a caller hands down to
// code it cannot pass a parameter to (an abort check, a body cap, a report to fill, where a box
// goes), without changing the seams in between. Header-only.
#pragma once

namespace quillax::platform {

// ThreadScope<Slot> installs a value in the calling thread's slot until the object goes;
// scopes nest, and the previous value comes back when the inner one goes. `Slot` names the slot
// (one per use) and says what it holds and what it holds while nothing is installed:
//   struct CapSlot { using Value = std::size_t; static constexpr Value kNone = 0; };
// A value that points somewhere must outlive its scope. Only the calling thread sees it.
template <typename Slot>
class ThreadScope {
 public:
  using Value = typename Slot::Value;

  explicit ThreadScope(Value value) : previous_(slot_) { slot_ = value; }
  ~ThreadScope() { slot_ = previous_; }
  ThreadScope(const ThreadScope&) = delete;
  ThreadScope& operator=(const ThreadScope&) = delete;

  // The calling thread's value: the innermost scope's, Slot::kNone outside every scope.
  static Value current() { return slot_; }

 private:
  static inline thread_local Value slot_ = Slot::kNone;
  Value previous_;
};

}  // namespace quillax::platform
