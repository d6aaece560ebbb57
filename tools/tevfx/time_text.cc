/*
 * Turns a typed time into Unix seconds. `ParseTime` sends text made up of digits alone to
 * `Decimal` and all other text to `ParseDateTime`, which checks the fixed-width part against a
 * shape, then the fraction and offset, then the ranges, and only then does the arithmetic. Both
 * paths hold the result to `max_unix` and share the `Late` error.
 */
#include "tools/tevfx/time_text.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include <fmt/format.h>

namespace tev::tevfx {
namespace {

constexpr std::string_view kForms =
    "expected Unix seconds (decimal digits only) or an RFC 3339 date and time such as "
    "2033-05-18T03:33:20Z";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// `all_of` holds for an empty range, so without the first test empty text would be read as second
// 0.
bool AllDigits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, IsDigit);
}

// The value of decimal digits, or none above `max`.
std::optional<std::uint64_t> Decimal(std::string_view digits, std::uint64_t max) {
  std::uint64_t value = 0;
  for (const char c : digits) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Both tests come before the step they guard, so `value` neither wraps nor passes `max`. With
    // `max` 25, "26" passes here at 2 (25 / 10 is 2), becomes 20, and is refused because 6 is more
    // than 25 - 20.
    if (value > max / 10) return std::nullopt;
    value *= 10;
    if (digit > max - value) return std::nullopt;
    value += digit;
  }
  return value;
}

// Two or four digits at `at`, which the caller has checked are digits.
int Number(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

Error Late(std::uint64_t max_unix) {
  return errors::New(
      fmt::format("later than the latest time the clock can hold (Unix {})", max_unix));
}

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)".
Result<std::uint64_t> ParseDateTime(std::string_view text, std::uint64_t max_unix) {
  constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd";
  if (text.size() < kShape.size()) return std::unexpected(errors::New(std::string(kForms)));
  // Once this loop passes, the fixed offsets given to `Number` below are known to hold digits.
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const char want = kShape[i];
    const char c = text[i];
    const bool ok = want == 'd' ? IsDigit(c) : want == 'T' ? (c == 'T' || c == 't') : c == want;
    if (!ok) return std::unexpected(errors::New(std::string(kForms)));
  }
  std::string_view rest = text.substr(kShape.size());
  if (rest.starts_with('.')) {
    // A fraction of a second: the clock counts whole seconds.
    const std::size_t digits = std::ranges::find_if_not(rest.substr(1), IsDigit) - rest.begin() - 1;
    if (digits == 0) return std::unexpected(errors::New(std::string(kForms)));
    rest.remove_prefix(1 + digits);
  }
  int offset_seconds = 0;
  if (rest == "Z" || rest == "z") {
    // UTC
  } else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && IsDigit(rest[1]) &&
             IsDigit(rest[2]) && rest[3] == ':' && IsDigit(rest[4]) && IsDigit(rest[5])) {
    const int hours = Number(rest, 1, 2);
    const int minutes = Number(rest, 4, 2);
    if (hours > 23 || minutes > 59) {
      return std::unexpected(
          errors::New("the offset is out of range (hours 00 to 23, minutes 00 to 59)"));
    }
    // The offset is how far local time is ahead of UTC, so it is subtracted below: "+01:30" gives
    // 5400.
    offset_seconds = (rest[0] == '+' ? 1 : -1) * (hours * 3600 + minutes * 60);
  } else {
    return std::unexpected(errors::New(std::string(kForms)));
  }

  const std::chrono::year_month_day date{
      std::chrono::year(Number(text, 0, 4)),
      std::chrono::month(static_cast<unsigned>(Number(text, 5, 2))),
      std::chrono::day(static_cast<unsigned>(Number(text, 8, 2)))};
  // Catches a month 13 or a 29 February outside a leap year; `sys_days` below needs a valid date.
  if (!date.ok()) return std::unexpected(errors::New("the date does not exist"));
  const int hour = Number(text, 11, 2);
  const int minute = Number(text, 14, 2);
  const int second = Number(text, 17, 2);
  if (second == 60) return std::unexpected(errors::New("a leap second (:60) has no Unix time"));
  if (hour > 23 || minute > 59 || second > 59) {
    return std::unexpected(errors::New(
        "the time of day is out of range (hours 00 to 23, minutes and seconds 00 to 59)"));
  }
  // Years 0000 to 9999 keep every sum well inside 64 bits.
  const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  const int time_of_day = hour * 3600 + minute * 60 + second;
  const std::int64_t since_epoch = days * 86400 + time_of_day - offset_seconds;
  // Tested after the offset is applied, so 1970-01-01T00:30:00+01:00 (1800 - 3600 = -1800) is
  // refused. It must precede the cast, which would turn a negative sum into a huge one.
  if (since_epoch < 0) return std::unexpected(errors::New("earlier than 1970-01-01T00:00:00Z"));
  if (static_cast<std::uint64_t>(since_epoch) > max_unix) return std::unexpected(Late(max_unix));
  return static_cast<std::uint64_t>(since_epoch);
}

}  // namespace

Result<std::uint64_t> ParseTime(std::string_view text, std::uint64_t max_unix) {
  if (AllDigits(text)) {
    auto value = Decimal(text, max_unix);
    if (!value) return std::unexpected(Late(max_unix));
    return *value;
  }
  return ParseDateTime(text, max_unix);
}

}  // namespace tev::tevfx
