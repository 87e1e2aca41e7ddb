#pragma once
// macOS only: CoreFoundation's reference counting for the *_mac.cpp files.

#include <CoreFoundation/CoreFoundation.h>

namespace ketrona {

// Holds the one reference that a Create or Copy function hands over, and releases it.
template <typename Ref>
class CfOwned {
 public:
  CfOwned() = default;
  explicit CfOwned(Ref ref) : ref_(ref) {}
  ~CfOwned() {
    if (ref_ != nullptr) CFRelease(ref_);
  }
  CfOwned(const CfOwned&) = delete;
  CfOwned& operator=(const CfOwned&) = delete;

  [[nodiscard]] Ref get() const { return ref_; }
  // Where a Copy function puts its result; only on an empty holder.
  Ref* out() { return &ref_; }

 private:
  Ref ref_ = nullptr;
};

}  // namespace ketrona
