/*
 * Converts texts, booleans and numbers to and from JSON text, and orders lists before they are
 * written. `MarshalElement` picks a writer by element type; `UnmarshalElement` hands a raw item to
 * `ReadPlainItem`, then checks the reported kind and range itself. The functions share no state.
 */
#include "tev/math/set/element.h"

#include <fmt/format.h>
#include <algorithm>
#include <nlohmann/json.hpp>

namespace tev::set::detail {

Result<std::string> TextJSON(const std::string& text) {
  try {
    // `dump()` throws on a byte such as 0xff, so it must run inside the `try` for the failure to
    // become an error value.
    return nlohmann::json(text).dump();
  } catch (const nlohmann::json::exception& e) {
    // Texts that are not valid UTF-8 have no JSON form.
    return std::unexpected(errors::New(e.what()));
  }
}

std::string BoolJSON(bool value) { return nlohmann::json(value).dump(); }
std::string IntegerJSON(std::int64_t value) { return nlohmann::json(value).dump(); }
std::string UnsignedJSON(std::uint64_t value) { return nlohmann::json(value).dump(); }
// The library would write NaN or an infinity as `null`, so `MarshalElement` refuses those before
// calling this.
std::string FloatJSON(double value) { return nlohmann::json(value).dump(); }
Error UnsupportedNumber(double value) {
  return errors::New(fmt::format("unsupported JSON number: {}", value));
}

}  // namespace tev::set::detail

namespace tev::set {

Error NonCanonical(std::string_view raw) {
  return errors::New(
      fmt::format("JSON value {} is not an integer in its shortest form", json::Excerpt(raw)));
}

}  // namespace tev::set

namespace tev::set::detail {

PlainItem ReadPlainItem(std::string_view raw) {
  // With exceptions off, a failed parse gives a discarded value that matches no branch below, so
  // the kind stays `kOther`, as for null, arrays and objects.
  const nlohmann::json item = nlohmann::json::parse(raw, nullptr, /*allow_exceptions=*/false);
  PlainItem out;
  if (item.is_string()) {
    out.kind = PlainItem::Kind::kText;
    out.text = item.get_ref<const std::string&>();
  } else if (item.is_boolean()) {
    out.kind = PlainItem::Kind::kBool;
    out.boolean = item.get<bool>();
  } else if (item.is_number_unsigned()) {
    // Must come before `is_number_integer()`, which is also true for unsigned numbers. 256 parses
    // as unsigned, -1 and -0 as signed; `UnmarshalElement` relies on this to refuse -0 for
    // integers.
    out.kind = PlainItem::Kind::kUnsigned;
    out.unsigned_value = item.get<std::uint64_t>();
  } else if (item.is_number_integer()) {
    out.kind = PlainItem::Kind::kInteger;
    out.integer_value = item.get<std::int64_t>();
  } else if (item.is_number_float()) {
    out.kind = PlainItem::Kind::kFloat;
    out.float_value = item.get<double>();
  }
  return out;
}

}  // namespace tev::set::detail

namespace tev::set {

// Callers see only the declaration and link to the instantiations below, so a type newly admitted
// by `kSortedInJSON` needs a line there.
template <class T>
  requires kSortedInJSON<T>
void SortForJSON(std::span<T> items) {
  std::sort(items.begin(), items.end());
}

void SortForJSON(std::span<std::pair<std::string, std::string>> members) {
  std::sort(members.begin(), members.end());
}

// Every type `kSortedInJSON` admits: texts and the number types but bool,
// char and long double.
template void SortForJSON<std::string>(std::span<std::string>);
template void SortForJSON<signed char>(std::span<signed char>);
template void SortForJSON<unsigned char>(std::span<unsigned char>);
template void SortForJSON<short>(std::span<short>);
template void SortForJSON<unsigned short>(std::span<unsigned short>);
template void SortForJSON<int>(std::span<int>);
template void SortForJSON<unsigned int>(std::span<unsigned int>);
template void SortForJSON<long>(std::span<long>);
template void SortForJSON<unsigned long>(std::span<unsigned long>);
template void SortForJSON<long long>(std::span<long long>);
template void SortForJSON<unsigned long long>(std::span<unsigned long long>);
template void SortForJSON<wchar_t>(std::span<wchar_t>);
template void SortForJSON<char8_t>(std::span<char8_t>);
template void SortForJSON<char16_t>(std::span<char16_t>);
template void SortForJSON<char32_t>(std::span<char32_t>);
template void SortForJSON<float>(std::span<float>);
template void SortForJSON<double>(std::span<double>);

}  // namespace tev::set
