/*
 * Turns a failed command into an exit status after reporting why. The text goes to standard error
 * for people and, once SetJSONFailures(true) has been called, also to standard output as one JSON
 * object. The refusal and usage functions share that one flag, so it must be set before the first
 * failure is reported. A note for output that cannot be written is kept apart and joined to the
 * message when OutputFailureText asks for it.
 */
#include "tools/tevfx/status.h"

#include <cstdio>
#include <string>

#include "tools/tevfx/escape.h"

namespace tev::tevfx {

namespace {

bool json_failures = false;

// {"ok":false,"error":...,"detail":...} and the members of `extra`.
void PrintJSONFailure(std::string_view text, std::string_view detail, std::string_view extra) {
  std::string out = "{\"ok\":false,\"error\":";
  const auto append = [&out](std::string_view piece) { out += piece; };
  WriteJSONString(text, append);
  if (!detail.empty()) {
    out += ",\"detail\":";
    WriteJSONString(detail, append);
  }
  // `extra` is an object's text: its members join this object.
  if (extra.size() > 2) {
    // An empty object's text, "{}", has size 2 and is skipped, so no comma is left hanging.
    // `{"a":1}` loses its outer braces and is added as `,"a":1`.
    out += ',';
    out += extra.substr(1, extra.size() - 2);
  }
  out += "}\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace

void SetJSONFailures(bool on) { json_failures = on; }
bool JSONFailures() { return json_failures; }

void PrintError(std::string_view text) {
  std::string line = "tevfx: ";
  line += ForPeople(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

int Refuse(std::string_view text) {
  PrintError(text);
  if (json_failures) PrintJSONFailure(text, {}, {});
  return kRefused;
}

int RefuseWithDetail(std::string_view text, std::string_view detail, std::string_view extra_json) {
  PrintError(text);
  if (!detail.empty()) PrintError(detail);
  if (json_failures) PrintJSONFailure(text, detail, extra_json);
  return kRefused;
}

int Refuse(std::string_view context, const Error& err) {
  if (context.empty()) return Refuse(err.Text());
  std::string text(context);
  text += ": ";
  text += err.Text();
  return Refuse(text);
}

int UsageError(std::string_view text) {
  PrintError(text);
  if (json_failures) PrintJSONFailure(text, {}, {});
  std::fputs("Run with --help for more information.\n", stderr);
  return kUsage;
}

namespace {
// The static is built on first use and lives to the end of the process.
std::string& OutputFailureNote() {
  static std::string note;
  return note;
}
}  // namespace

void NoteOnOutputFailure(std::string note) { OutputFailureNote() = std::move(note); }

std::string OutputFailureText() {
  std::string text = "cannot write to standard output";
  if (!OutputFailureNote().empty()) text += "; " + OutputFailureNote();
  return text;
}

}  // namespace tev::tevfx
