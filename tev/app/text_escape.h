// SPDX-License-Identifier: MIT
// How every face of the library writes text that comes from outside (file
// names, arguments, a line's keys, error texts): never a raw control byte
// and never a byte that is not UTF-8.
//
// For people (human output and error texts) a valid UTF-8 character that is
// not a control character is written as it is; every byte of a control
// character (U+0000 to U+001F, U+007F to U+009F) and every byte that is not
// part of a valid UTF-8 sequence is written as "\xNN", so that no terminal
// escape sequence passes through. For scripts (JSON strings) the double
// quote and the backslash are escaped with a backslash, control characters
// are written as "\u00NN", and every byte that is not part of a valid UTF-8
// sequence is replaced by U+FFFD, so the text is always valid JSON and UTF-8.
//
// Valid UTF-8 is the shortest form of a code point up to U+10FFFF that is not
// a surrogate. The writers hand out pieces of the text (or of fixed escape
// forms) to `write`, without copying the text into a buffer of their own, so
// that a secret value leaves no copy behind. Pure functions, safe from any
// thread.
#pragma once

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::app {

// The length of the valid UTF-8 sequence `text` starts with, or 0 when its
// first byte does not start one (or `text` is empty).
std::size_t UTF8SequenceLength(std::string_view text);

// Whether `text` is written escaped: the bytes of a control character, or a
// byte that starts no valid sequence. `length` is the sequence's length from
// `UTF8SequenceLength`.
bool IsControlCharacter(std::string_view text, std::size_t length);

// Writes `text` for people.
template <std::invocable<std::string_view> Write>
void WriteForPeople(std::string_view text, Write&& write) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::size_t run = 0;  // start of the bytes not yet written
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t length = UTF8SequenceLength(text.substr(i));
    if (length != 0 && !IsControlCharacter(text.substr(i), length)) {
      i += length;
      continue;
    }
    if (i > run) write(text.substr(run, i - run));
    // A control character's bytes, or the one byte that starts no sequence.
    for (std::size_t k = 0; k < (length == 0 ? 1 : length); ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      const char escaped[4] = {'\\', 'x', kDigits[b >> 4], kDigits[b & 0x0f]};
      write(std::string_view(escaped, 4));
    }
    i += length == 0 ? 1 : length;
    run = i;
  }
  if (run < text.size()) write(text.substr(run));
}

// Writes `text` as a JSON string, quotes included.
template <std::invocable<std::string_view> Write>
void WriteJSONString(std::string_view text, Write&& write) {
  static constexpr char kDigits[] = "0123456789abcdef";
  write("\"");
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t length = UTF8SequenceLength(text.substr(i));
    const bool quote = text[i] == '"' || text[i] == '\\';
    if (length != 0 && !quote && !IsControlCharacter(text.substr(i), length)) {
      i += length;
      continue;
    }
    if (i > run) write(text.substr(run, i - run));
    if (quote) {
      const char escaped[2] = {'\\', text[i]};
      write(std::string_view(escaped, 2));
    } else if (length == 0) {
      write("\xef\xbf\xbd");  // U+FFFD, the replacement character
    } else {
      // U+0000 to U+009F: one or two bytes.
      const unsigned code = length == 1 ? static_cast<unsigned char>(text[i])
                                        : ((static_cast<unsigned char>(text[i]) & 0x1fu) << 6) |
                                              (static_cast<unsigned char>(text[i + 1]) & 0x3fu);
      const char escaped[6] = {'\\', 'u', '0', '0', kDigits[code >> 4], kDigits[code & 0x0f]};
      write(std::string_view(escaped, 6));
    }
    i += length == 0 ? 1 : length;
    run = i;
  }
  if (run < text.size()) write(text.substr(run));
  write("\"");
}

// `text` as `WriteForPeople` writes it.
std::string ForPeople(std::string_view text);

}  // namespace tev::app
#pragma GCC visibility pop
