// Inputs of the tevfx tool: whole files or standard input ("-"), read with a
// size bound, and hexadecimal arguments.
//
// Every failure is an error value whose text names the file (or "standard
// input") and the reason; nothing is read past the bound, so an oversized
// input costs at most the bound in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tev/app/lines/line_reader.h"
#include "tev/errors/error.h"
#include "tev/spendfile/spend_file.h"

namespace tev::tevfx {

// The most bytes a message, record, hex text or spend file read from a file
// or standard input may have: the library's bound for spend files, which the
// Python module reads them with too.
inline constexpr std::size_t kMaxInputBytes = spendfile::kMaxFileBytes;

// "-" names standard input, as the library's line reader takes it.
using lines::kStandardInput;

// The whole content of `path`, at most `max_bytes` bytes.
Result<std::vector<std::uint8_t>> ReadInput(std::string_view path, std::size_t max_bytes);

// Bytes from hexadecimal text with or without the "0x" prefix; blanks and
// line breaks around it are ignored. Malformed text gets the hex decoder's
// error.
Result<std::vector<std::uint8_t>> ParseHex(std::string_view text);

// `ParseHex` of the text with every blank and line break removed: hex
// wrapped over lines, as files and standard input may hold it.
Result<std::vector<std::uint8_t>> ParseWrappedHex(std::string_view text);

// Hex from a command-line argument, or read from standard input when the
// argument is "-" (where it may be wrapped over lines).
Result<std::vector<std::uint8_t>> HexArgument(std::string_view argument);

// The text without blanks and line breaks at either end.
std::string_view Trim(std::string_view text);

}  // namespace tev::tevfx
