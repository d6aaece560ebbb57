// SPDX-License-Identifier: MIT
// `Clock`: a settable clock for hosts and tests.
//
// A zero-valued clock reads the system time. `Set(t)` fakes the clock: from
// then on `Time()` returns t until `Sync()` returns it to the system time.
// `Unix()` is `Time()` in whole seconds since 1970-01-01 UTC, 0 for any
// earlier time. Reading from many threads at once is safe; `Set` and `Sync`
// must not run while others read or write the same clock.
#pragma once

#include <chrono>
#include <cstdint>

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::mockable {

// The latest representable point in time.
inline constexpr std::chrono::system_clock::time_point MaxTime =
    std::chrono::system_clock::time_point::max();

class Clock {
 public:
  // Fakes the clock at `t`.
  void Set(std::chrono::system_clock::time_point t) {
    time_ = t;
    faked_ = true;
  }

  // Returns the clock to the system time.
  void Sync() { faked_ = false; }

  std::chrono::system_clock::time_point Time() const {
    return faked_ ? time_ : std::chrono::system_clock::now();
  }

  std::uint64_t Unix() const {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(Time().time_since_epoch());
    return seconds.count() < 0 ? 0 : static_cast<std::uint64_t>(seconds.count());
  }

 private:
  bool faked_ = false;
  std::chrono::system_clock::time_point time_{};
};

}  // namespace tev::mockable
#pragma GCC visibility pop
