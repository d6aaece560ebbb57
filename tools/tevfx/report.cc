#include "tools/tevfx/report.h"
#include "tev/utils/wipe.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "tools/tevfx/escape.h"

namespace tev::tevfx {
namespace {

// Written straight to standard output, without a copy of the text.
void WriteJSONText(std::string_view text) { WriteJSONString(text, WriteOut); }
void WriteTextForPeople(std::string_view text) { WriteForPeople(text, WriteOut); }

nlohmann::json ParseJSON(std::string_view text) {
  return nlohmann::json::parse(text, /*cb=*/nullptr, /*allow_exceptions=*/false);
}

// The JSON text of a parsed value; bytes that are not UTF-8 (which the
// parser refuses in the first place) would become U+FFFD.
std::string Dump(std::string_view json_text, int indent) {
  return ParseJSON(json_text).dump(indent, ' ', /*ensure_ascii=*/false,
                                   nlohmann::json::error_handler_t::replace);
}

}  // namespace

Report::~Report() {
  for (Entry& e : entries_) utils::WipeString(e.value);
}

void Report::Add(std::string_view key, std::string_view label, std::string_view value) {
  entries_.push_back(
      {.key = std::string(key), .label = std::string(label), .value = std::string(value)});
}

Error Report::AddJSON(std::string_view key, std::string_view label, std::string_view json_text) {
  if (ParseJSON(json_text).is_discarded()) return errors::New("output is not valid JSON");
  entries_.push_back({.key = std::string(key),
                      .label = std::string(label),
                      .value = std::string(json_text),
                      .is_json = true});
  return {};
}

void Report::Print(bool json) const {
  // Written piece by piece, so that no value is copied into a growing buffer
  // (which would leave copies of a secret behind in released memory).
  if (json) {
    std::vector<const Entry*> sorted;
    sorted.reserve(entries_.size());
    for (const Entry& e : entries_) sorted.push_back(&e);
    std::ranges::sort(sorted, {}, &Entry::key);
    WriteOut("{");
    for (const Entry* e : sorted) {
      if (e != sorted.front()) WriteOut(",");
      WriteJSONText(e->key);
      WriteOut(":");
      if (e->is_json) {
        WriteOut(Dump(e->value, -1));
      } else {
        WriteJSONText(e->value);
      }
    }
    WriteOut("}\n");
    return;
  }
  std::size_t width = 0;
  for (const Entry& e : entries_) width = std::max(width, e.label.size());
  for (const Entry& e : entries_) {
    const std::string pretty = e.is_json ? Dump(e.value, 2) : std::string();
    const std::string_view value = e.is_json ? std::string_view(pretty) : e.value;
    if (!e.label.empty()) {
      WriteOut(e.label);
      WriteOut(":");
      // A JSON block starts on the line after its label.
      if (e.is_json && value.find('\n') != std::string_view::npos) {
        WriteOut("\n");
      } else {
        WriteOut(std::string(width - e.label.size() + 1, ' '));
      }
    }
    // Text from outside is shown with its control characters escaped.
    if (e.is_json) {
      WriteOut(value);
    } else {
      WriteTextForPeople(value);
    }
    WriteOut("\n");
  }
}

void WriteOut(std::string_view text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace tev::tevfx
