/*
 * Turns log values into text and pairs flat context lists into fields. `Value::Format` visits the
 * stored variant with `Formatter`, which passes durations to `FormatDuration`, and that writes its
 * numbers through `AppendDecimal`. `ContextToFields` formats only keys that are not text, so field
 * values keep their kind. Nothing is shared between calls.
 */
#include "tev/log/field.h"
#include <fmt/format.h>

namespace tev::log {
namespace {

// `whole` followed by the `digits`-digit fraction `frac`, trailing zeros (and
// a bare point) removed: (1, 500, 3) -> "1.5", (2, 0, 3) -> "2".
void AppendDecimal(std::string& out, std::uint64_t whole, std::uint64_t frac, int digits) {
  out += std::to_string(whole);
  if (frac == 0) return;
  std::string fraction(static_cast<std::size_t>(digits), '0');
  // Filled from the last digit backwards so that leading zeros stay: 1'000'005 ns arrives as whole
  // 1, fraction 5, six digits, and becomes "000005", giving "1.000005ms".
  for (int i = digits - 1; i >= 0; --i) {
    fraction[static_cast<std::size_t>(i)] = static_cast<char>('0' + frac % 10);
    frac /= 10;
  }
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  out += '.';
  out += fraction;
}

// Hours, minutes and seconds ("1h2m3.5s", "1m0s"), or one smaller unit for
// less than a second ("1.5ms", "250µs", "7ns"); "0s" for zero.
std::string FormatDuration(std::chrono::nanoseconds d) {
  const std::int64_t count = d.count();
  if (count == 0) return "0s";
  // The magnitude as unsigned, so the most negative count does not overflow.
  const std::uint64_t ns =
      count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
  std::string out = count < 0 ? "-" : "";
  constexpr std::uint64_t kMicro = 1'000;
  constexpr std::uint64_t kMilli = 1'000'000;
  constexpr std::uint64_t kSecond = 1'000'000'000;
  if (ns < kMicro) {
    AppendDecimal(out, ns, 0, 0);
    out += "ns";
  } else if (ns < kMilli) {
    AppendDecimal(out, ns / kMicro, ns % kMicro, 3);
    out += "\xc2\xb5s";
  } else if (ns < kSecond) {
    AppendDecimal(out, ns / kMilli, ns % kMilli, 6);
    out += "ms";
  } else {
    const std::uint64_t seconds = ns / kSecond;
    const std::uint64_t hours = seconds / 3600;
    // Whole minutes with the full hours taken off: 3723 s is 62 minutes, and 62 % 60 leaves 2
    // beside 1 hour.
    const std::uint64_t minutes = seconds / 60 % 60;
    if (hours > 0) out += std::to_string(hours) + "h";
    // Once hours are written, zero minutes are too, so 3600 s reads "1h0m0s".
    if (hours > 0 || minutes > 0) out += std::to_string(minutes) + "m";
    AppendDecimal(out, seconds % 60, ns % kSecond, 9);
    out += "s";
  }
  return out;
}

// One overload per alternative of `Value::Storage`. A new alternative needs its own here, or the
// visit fails to compile or converts to another kind.
struct Formatter {
  std::string operator()(std::monostate) const { return "<nil>"; }
  std::string operator()(const std::string& text) const { return text; }
  std::string operator()(std::int64_t v) const { return std::to_string(v); }
  std::string operator()(std::uint64_t v) const { return std::to_string(v); }
  std::string operator()(double v) const { return fmt::format("{}", v); }
  std::string operator()(bool v) const { return v ? "true" : "false"; }
  std::string operator()(std::chrono::nanoseconds v) const { return FormatDuration(v); }
  std::string operator()(const Value::Printed& v) const { return v.text; }
};

}  // namespace

std::string Value::Format() const { return std::visit(Formatter{}, storage_); }

std::vector<Field> ContextToFields(Context context) {
  std::vector<Field> fields;
  fields.reserve(context.size() / 2);
  // Written as `i + 1 < size` because `size - 1` would wrap round on an empty context. With three
  // items the loop stops at i = 2, which drops the unpaired one.
  for (std::size_t i = 0; i + 1 < context.size(); i += 2) {
    const Value& key = context[i];
    fields.push_back(Field{
        .key = key.IsText() ? std::get<std::string>(key.storage()) : key.Format(),
        .value = context[i + 1],
    });
  }
  return fields;
}

}  // namespace tev::log
