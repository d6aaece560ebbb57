#include "tools/tevfx/status.h"

#include <cstdio>
#include <string>

#include "tools/tevfx/escape.h"

namespace tev::tevfx {

void PrintError(std::string_view text) {
  std::string line = "tevfx: ";
  line += ForPeople(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

int Refuse(std::string_view text) {
  PrintError(text);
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
  std::fputs("Run with --help for more information.\n", stderr);
  return kUsage;
}

namespace {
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
