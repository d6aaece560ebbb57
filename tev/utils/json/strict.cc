/*
 * Validates JSON text and cuts validated text into raw pieces without building a tree. `Validate`
 * bounds the depth with a flat scan before the JSON library parses anything, and `Parse` builds a
 * value only after that. The splitters walk offsets with `SkipSpace`, `StringEnd` and `ValueEnd`,
 * which find boundaries but do not check grammar, so their input must have passed `Validate`. The
 * views they return point into the caller's text and live only as long as it does.
 */
#include "tev/utils/json/strict.h"

#include "tev/errors/errorf.h"
#include "tev/utils/json/parse.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tev::json {
namespace {

// Exactly the four whitespace characters of JSON; `std::isspace` would also take vertical tab and
// form feed.
constexpr bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

Error Malformed(std::string detail) {
  return errors::Errorf("{}: {}", ErrMalformedJSON, std::move(detail));
}

// One past the closing quote of the string that starts at `at`.
std::size_t StringEnd(std::string_view text, std::size_t at) {
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  // `Validate` calls this before the grammar is checked, so an unterminated string is possible and
  // ends at the end of the text.
  return text.size();
}

// One past the end of the (validated) value that starts at `at`.
std::size_t ValueEnd(std::string_view text, std::size_t at) {
  const char first = text[at];
  if (first == '"') return StringEnd(text, at);
  if (first == '[' || first == '{') {
    // Brackets of both kinds share one counter, which is enough because validated text pairs them
    // correctly. For `[1, {"x":"y"}]` it goes 1, 2, 1, 0 and the value ends after the last
    // bracket. A counter instead of recursion keeps the stack flat.
    std::size_t depth = 0;
    for (std::size_t i = at; i < text.size();) {
      const char c = text[i];
      if (c == '"') {
        i = StringEnd(text, i);
        continue;
      }
      if (c == '[' || c == '{') ++depth;
      if ((c == ']' || c == '}') && --depth == 0) return i + 1;
      ++i;
    }
    return text.size();
  }
  // A number, `true`, `false` or `null` has no closing mark, so it runs to the next blank, comma
  // or closing bracket.
  std::size_t i = at;
  while (i < text.size() && !IsSpace(text[i]) && text[i] != ',' && text[i] != ']' &&
         text[i] != '}') {
    ++i;
  }
  return i;
}

std::size_t SkipSpace(std::string_view text, std::size_t at) {
  while (at < text.size() && IsSpace(text[at])) ++at;
  return at;
}

}  // namespace

Error Validate(std::string_view text, std::size_t max_depth) {
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    return Malformed(fmt::format("NUL byte at offset {}", nul));
  }
  // A flat scan of the nesting depth; strings are skipped so that brackets
  // inside them do not count.
  std::size_t depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      // `StringEnd` gives the offset past the quote; one is taken off because the loop adds it
      // back.
      i = StringEnd(text, i) - 1;
    } else if (c == '[' || c == '{') {
      // The depth is raised before it is compared, so with a limit of 128 the 128th open level
      // passes and the 129th fails.
      if (++depth > max_depth) {
        return errors::Wrap(
            fmt::format("{}: {}: more than {} levels", ErrMalformedJSON, ErrTooDeep, max_depth),
            {Error(ErrMalformedJSON), Error(ErrTooDeep)});
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  if (!nlohmann::json::accept(text)) return Error(ErrMalformedJSON);
  return {};
}

Result<nlohmann::json> Parse(std::string_view text, std::size_t max_depth) {
  if (Error err = Validate(text, max_depth)) return std::unexpected(std::move(err));
  // With exceptions off, a failed parse yields a discarded value instead of throwing, hence the
  // test that follows.
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::unexpected(Error(ErrMalformedJSON));
  return parsed;
}

std::string_view Trim(std::string_view text) {
  std::size_t begin = SkipSpace(text, 0);
  std::size_t end = text.size();
  while (end > begin && IsSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> ArrayItems(std::string_view validated_array) {
  const std::string_view text = Trim(validated_array);
  std::vector<std::string_view> items;
  if (text.size() < 2 || text.front() != '[') return items;
  std::size_t at = SkipSpace(text, 1);
  while (at < text.size() && text[at] != ']') {
    const std::size_t end = ValueEnd(text, at);
    items.push_back(text.substr(at, end - at));
    at = SkipSpace(text, end);
    if (at < text.size() && text[at] == ',') at = SkipSpace(text, at + 1);
  }
  return items;
}

// `at` is an offset into the trimmed text, so every call must pass the same array. Zero can mean
// "start" because that offset holds the bracket. For `[1, 2]` the calls leave `at` at 4, then 5,
// where `]` ends the walk with `item` untouched.
bool NextArrayItem(std::string_view validated_array, std::size_t& at, std::string_view& item) {
  const std::string_view text = Trim(validated_array);
  if (text.size() < 2 || text.front() != '[') return false;
  if (at == 0) at = SkipSpace(text, 1);
  if (at >= text.size() || text[at] == ']') return false;
  const std::size_t end = ValueEnd(text, at);
  item = text.substr(at, end - at);
  at = SkipSpace(text, end);
  if (at < text.size() && text[at] == ',') at = SkipSpace(text, at + 1);
  return true;
}

std::vector<Member> ObjectMembers(std::string_view validated_object) {
  const std::string_view text = Trim(validated_object);
  std::vector<Member> members;
  if (text.size() < 2 || text.front() != '{') return members;
  std::size_t at = SkipSpace(text, 1);
  // Each round starts at a name's opening quote; the closing brace, also that of `{}`, ends the
  // loop.
  while (at < text.size() && text[at] == '"') {
    const std::size_t name_end = StringEnd(text, at);
    const std::string_view name = text.substr(at, name_end - at);
    at = SkipSpace(text, name_end);
    if (at < text.size() && text[at] == ':') at = SkipSpace(text, at + 1);
    if (at >= text.size()) break;
    const std::size_t end = ValueEnd(text, at);
    members.push_back({name, text.substr(at, end - at)});
    at = SkipSpace(text, end);
    if (at < text.size() && text[at] == ',') at = SkipSpace(text, at + 1);
  }
  return members;
}

std::string Excerpt(std::string_view text) {
  if (text.size() <= kMaxExcerpt) return std::string(text);
  std::string out(text.substr(0, kMaxExcerpt));
  out += "...";
  return out;
}

}  // namespace tev::json
