/*
 * Converts levels to and from their names through one constant table. Printing looks a level up by
 * its number and falls back to a placeholder name; parsing scans the same table by lower-case
 * name. The JSON methods sit on top of these: writing puts quotes around the lower-case name, and
 * reading unwraps the JSON string and passes its text to `ToLevel`.
 */
#include "tev/log/level/level.h"

#include <array>
#include <cstddef>

#include <nlohmann/json.hpp>

#include "tev/errors/errorf.h"
#include "tev/utils/json/parse.h"
#include "tev/utils/json/strict.h"

namespace tev::level {
namespace {

struct Name {
  Level level;
  std::string_view upper;
  std::string_view lower;
};

constexpr std::array<Name, 8> kNames{{
    {Verbo, "VERBO", "verbo"},
    {Debug, "DEBUG", "debug"},
    {Trace, "TRACE", "trace"},
    {Info, "INFO", "info"},
    {Warn, "WARN", "warn"},
    {Error, "ERROR", "error"},
    {Fatal, "FATAL", "fatal"},
    {Off, "OFF", "off"},
}};

constexpr std::string_view kUnknownUpper = "UNKNO";
constexpr std::string_view kUnknownLower = "unkno";

constexpr const Name* Find(Level level) {
  for (const Name& name : kNames) {
    if (name.level == level) return &name;
  }
  return nullptr;
}

constexpr char ToLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Folds only `text`, so `lower` must already be lower-case; upper-case letters in it would never
// match.
bool EqualsIgnoringCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ToLowerAscii(text[i]) != lower[i]) return false;
  }
  return true;
}

}  // namespace

std::string_view Level::String() const {
  const Name* name = Find(*this);
  return name != nullptr ? name->upper : kUnknownUpper;
}

std::string_view Level::LowerString() const {
  const Name* name = Find(*this);
  return name != nullptr ? name->lower : kUnknownLower;
}

// The names hold only lower-case letters, so nothing needs escaping. A number without a name is
// written as "unkno", which `UnmarshalJSON` rejects: only named levels survive the round trip.
errors::Result<std::string> Level::MarshalJSON() const {
  std::string out;
  out.reserve(LowerString().size() + 2);
  out.push_back('"');
  out.append(LowerString());
  out.push_back('"');
  return out;
}

errors::Error Level::UnmarshalJSON(std::string_view input) {
  // The whole input must be one JSON text; errors quote a bounded excerpt.
  const errors::Result<nlohmann::json> parsed = json::Parse(input);
  if (!parsed.has_value() || !parsed->is_string()) {
    return errors::Errorf("{}: not a JSON string: {}", ErrUnknownLevel, json::Excerpt(input));
  }
  errors::Result<Level> level = ToLevel(parsed->get_ref<const std::string&>());
  // Returning before the assignment keeps the old level when the name is unknown.
  if (!level) return level.error();
  *this = *level;
  return {};
}

errors::Result<Level> ToLevel(std::string_view text) {
  for (const Name& name : kNames) {
    if (EqualsIgnoringCase(text, name.lower)) return name.level;
  }
  return std::unexpected(errors::Errorf("{}: \"{}\"", ErrUnknownLevel, json::Excerpt(text)));
}

}  // namespace tev::level
