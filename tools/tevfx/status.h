// Exit statuses and error messages of the tevfx tool.
//
// 0: the command did what was asked (for `verify`: the spend verifies).
// 1: an input was refused or invalid (malformed text or bytes, a file that
//    cannot be read or must not be written, a spend that does not verify).
// 2: the command line itself is wrong (unknown command or option, missing or
//    conflicting arguments, an argument outside its range).
// Every error goes to standard error as one message "tevfx: <text>" (and a
// second line "tevfx: <detail>" where a refusal's text is fixed and the
// specifics are added), its
// control characters and bytes that are not UTF-8 shown as \xNN (escape.h);
// an argument is quoted in it through `QuoteArgument`.
#pragma once

#include <string>
#include <string_view>

#include "tev/errors/error.h"

namespace tev::tevfx {

inline constexpr int kSuccess = 0;
inline constexpr int kRefused = 1;
inline constexpr int kUsage = 2;

// Writes "tevfx: <text>" (escaped for people) and a line break to standard
// error.
void PrintError(std::string_view text);

// Under --json every failure also prints one JSON object on standard output,
// {"ok":false,"error":"<text>"} (with "detail" when there is one, and the
// members of `extra`, a JSON object's text, when given), so that a script
// always reads valid JSON. `main` switches this on when --json is given.
void SetJSONFailures(bool on);
bool JSONFailures();

// `PrintError(text)`; returns `kRefused`.
int Refuse(std::string_view text);
// `text` and, on a second line, `detail`; returns `kRefused`.
int RefuseWithDetail(std::string_view text, std::string_view detail,
                     std::string_view extra_json = {});
// `PrintError("<context>: <error text>")`, or only the error's text when
// `context` is empty; returns `kRefused`.
int Refuse(std::string_view context, const Error& err);
// `PrintError(text)` and a hint to --help; returns `kUsage`.
int UsageError(std::string_view text);

// What standard output that cannot be written is reported as: "cannot write
// to standard output", and the note a command left for that case (that a
// key file it wrote is there all the same).
void NoteOnOutputFailure(std::string note);
std::string OutputFailureText();

}  // namespace tev::tevfx
