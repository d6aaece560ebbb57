/*
 * Maps log levels to terminal colours through one constant table. Both lookups go through `Find`,
 * and a level missing from the table yields no colour or an empty string. The coloured names are
 * stored ready-made, and a compile-time check ties them to the `Color` constants, while `Wrap`
 * builds its string at run time.
 */
#include "tev/log/level/color.h"

#include <array>

namespace tev::level {
namespace {

struct Coloured {
  Level level;
  Color color;
  // Colour, upper-case name and reset, spelled out so it is a constant.
  std::string_view capital;
};

// `Off` has no row, which is what leaves it without a colour. The order must match `kUpper` below.
constexpr std::array<Coloured, 7> kColoured{{
    {Verbo, LightGreen, "\x1b[1;32mVERBO\x1b[0;0m"},
    {Debug, LightBlue, "\x1b[1;34mDEBUG\x1b[0;0m"},
    {Trace, LightPurple, "\x1b[1;35mTRACE\x1b[0;0m"},
    {Info, Reset, "\x1b[0;0mINFO\x1b[0;0m"},
    {Warn, Yellow, "\x1b[1;33mWARN\x1b[0;0m"},
    {Error, Orange, "\x1b[0;33mERROR\x1b[0;0m"},
    {Fatal, Red, "\x1b[0;31mFATAL\x1b[0;0m"},
}};

// Returns a pointer into the constant table, valid for the whole program, or null when no row has
// this level.
constexpr const Coloured* Find(Level level) {
  for (const Coloured& entry : kColoured) {
    if (entry.level == level) return &entry;
  }
  return nullptr;
}

// The spelled-out strings must agree with the colours and names they repeat.
consteval bool CapitalStringsAgree() {
  constexpr std::array<std::string_view, 7> kUpper = {"VERBO", "DEBUG", "TRACE", "INFO",
                                                      "WARN",  "ERROR", "FATAL"};
  for (std::size_t i = 0; i < kColoured.size(); ++i) {
    const std::string_view seq = kColoured[i].color.Sequence();
    const std::string_view reset = Reset.Sequence();
    const std::string_view capital = kColoured[i].capital;
    // For Debug this is 7 + 5 + 6 = 18 characters. Testing the total first keeps the `substr`
    // offsets below within range.
    if (capital.size() != seq.size() + kUpper[i].size() + reset.size()) return false;
    if (capital.substr(0, seq.size()) != seq) return false;
    if (capital.substr(seq.size(), kUpper[i].size()) != kUpper[i]) return false;
    if (capital.substr(seq.size() + kUpper[i].size()) != reset) return false;
  }
  return true;
}
// A row whose string disagrees with its colour or name stops the build.
static_assert(CapitalStringsAgree());

}  // namespace

// Empty `text` still yields both sequences.
std::string Color::Wrap(std::string_view text) const {
  std::string out;
  out.reserve(sequence_.size() + text.size() + Reset.Sequence().size());
  out.append(sequence_);
  out.append(text);
  out.append(Reset.Sequence());
  return out;
}

std::optional<Color> levelToColor(Level level) {
  const Coloured* entry = Find(level);
  if (entry == nullptr) return std::nullopt;
  return entry->color;
}

std::string_view levelToCapitalColorString(Level level) {
  const Coloured* entry = Find(level);
  return entry != nullptr ? entry->capital : std::string_view{};
}

}  // namespace tev::level
