// Report: what a tevfx command prints on standard output, for people or, with
// --json, for scripts.
//
// A report is a list of entries, each with a JSON key and a label. For people
// every entry is one line "label: value" (labels aligned), and a JSON entry is
// written indented after its label (or on its own without one). For scripts
// the entries form one JSON object, keys in ascending order, on one line.
// Values may be secret (a key's text under --print-secret): the report keeps
// one copy of each value, wiped when the report goes, and prints text values
// piece by piece without copying them into a growing buffer. Text values are
// written as escape.h says: for people with control characters and bytes that
// are not UTF-8 as \xNN, for scripts as JSON strings that are valid UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tev/errors/error.h"

namespace tev::tevfx {

class Report {
 public:
  Report() = default;
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;
  ~Report();

  // A text value.
  void Add(std::string_view key, std::string_view label, std::string_view value);
  // A JSON value, given as JSON text; refused when the text is not JSON.
  [[nodiscard]] Error AddJSON(std::string_view key, std::string_view label,
                              std::string_view json_text);

  // Writes the report to standard output, as one JSON object when `json`.
  void Print(bool json) const;

 private:
  struct Entry {
    std::string key;
    std::string label;
    std::string value;  // the text, or the JSON text of a JSON value
    bool is_json = false;
  };
  std::vector<Entry> entries_;
};

// Writes `text` to standard output as it is.
void WriteOut(std::string_view text);

}  // namespace tev::tevfx
