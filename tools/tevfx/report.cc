#include "tools/tevfx/report.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "tools/tevfx/secret.h"

namespace tev::tevfx {
namespace {

// Writes `text` as a JSON string, escaping quotes, backslashes and control
// characters, without building a copy of it.
void WriteJSONString(std::string_view text) {
  WriteOut("\"");
  std::size_t run = 0;  // start of the bytes not yet written
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c != '"' && c != '\\' && c >= 0x20) continue;
    WriteOut(text.substr(run, i - run));
    if (c == '"' || c == '\\') {
      const char escaped[2] = {'\\', static_cast<char>(c)};
      WriteOut(std::string_view(escaped, 2));
    } else {
      static constexpr char kDigits[] = "0123456789abcdef";
      const char escaped[6] = {'\\', 'u', '0', '0', kDigits[c >> 4], kDigits[c & 0x0f]};
      WriteOut(std::string_view(escaped, 6));
    }
    run = i + 1;
  }
  WriteOut(text.substr(run));
  WriteOut("\"");
}

nlohmann::json ParseJSON(std::string_view text) {
  return nlohmann::json::parse(text, /*cb=*/nullptr, /*allow_exceptions=*/false);
}

}  // namespace

Report::~Report() {
  for (Entry& e : entries_) Wipe(e.value);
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
      WriteJSONString(e->key);
      WriteOut(":");
      if (e->is_json) {
        WriteOut(ParseJSON(e->value).dump());
      } else {
        WriteJSONString(e->value);
      }
    }
    WriteOut("}\n");
    return;
  }
  std::size_t width = 0;
  for (const Entry& e : entries_) width = std::max(width, e.label.size());
  for (const Entry& e : entries_) {
    const std::string pretty = e.is_json ? ParseJSON(e.value).dump(2) : std::string();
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
    WriteOut(value);
    WriteOut("\n");
  }
}

void WriteOut(std::string_view text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace tev::tevfx
