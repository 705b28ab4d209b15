// Test doubles of the keep-awake and process-claim seams: they answer as scripted and record what
// was asked.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/claim.h"
#include "platform/power.h"

namespace quillax::testing {

class FakeKeepAwake final : public platform::KeepAwake {
 public:
  bool agree = true;  // what the system answers
  int asked = 0;      // calls of hold()
  bool held = false;  // true once the system has agreed

  bool hold() override {
    ++asked;
    held = held || agree;
    return agree;
  }
};

class FakeClaims final : public platform::ProcessClaims {
 public:
  std::set<std::string> others;  // names another running process holds
  bool available = true;         // false: the system cannot be asked
  std::vector<std::string> asked;
  std::set<std::string> held;

  platform::ClaimOutcome claim(const std::string& name) override {
    asked.push_back(name);
    if (!available) return platform::ClaimOutcome::unavailable;
    if (others.contains(name)) return platform::ClaimOutcome::taken;
    held.insert(name);
    return platform::ClaimOutcome::held;
  }
};

}  // namespace quillax::testing
