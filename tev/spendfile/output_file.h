// SPDX-License-Identifier: MIT
// Writing an output that holds no secret (a spend file, a document) to the
// place a user named, without destroying what is there by mistake.
//
// `WriteOutput(path, text, rules)`:
//  - "-" is standard output, written whole;
//  - a symbolic link is followed: what it points at is written by the rules
//    below and the link stays (a link to nothing is refused, not made into
//    a file);
//  - a FIFO, a terminal or another device is opened and written, never
//    replaced (so `/dev/stdout`, a pipe's reader or `/dev/full` see the text
//    or report the failure);
//  - a directory or socket is refused;
//  - a regular file, or a path with nothing at it, gets the text atomically:
//    a new file beside it, synced, renamed over it, the directory synced, so
//    the path holds the old file or the new one, complete. The new file's
//    mode is the old one's (0666 less the umask for a new path). Refused
//    instead: a key file (either form of key file, or a version-3 keystore:
//    never replaced, `ErrOutputIsKeyFile`), a file named in `rules.protect`
//    (the same file, whatever the path names it, `ErrOutputProtected`), and,
//    when `rules.spend` is given, a spend file of another transaction or
//    with a signature the new one lacks (`ErrOutputWouldLoseSpend`, unless
//    `rules.force`).
// Errors name the path as given. Safe from any thread for different paths.
#pragma once

#include <span>
#include <string_view>

#include "tev/errors/error.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::spendfile {

struct SpendFile;  // spend_file.h

inline constinit const errors::Sentinel ErrOutputIsKeyFile{
    "is a key file, which is never replaced"};
inline constinit const errors::Sentinel ErrOutputProtected{
    "is a file this command reads, which it does not replace"};
inline constinit const errors::Sentinel ErrOutputWouldLoseSpend{
    "holds a spend file that the new one would lose (another transaction, or signatures it "
    "lacks); --force replaces it"};
inline constinit const errors::Sentinel ErrOutputNotWritable{"cannot be written"};

struct OutputRules {
  // Files that are never replaced, such as the key file a command signs
  // with; compared as files (device and inode), not as names.
  std::span<const std::string_view> protect = {};
  // The spend being written, compared with a spend file already at the
  // path; nullptr for other text.
  const SpendFile* spend = nullptr;
  // Replace a spend file of another transaction or with signatures the new
  // one lacks.
  bool force = false;
};

[[nodiscard]] Error WriteOutput(std::string_view path, std::string_view text,
                                const OutputRules& rules);

// The refusals of `WriteOutput` for `path` without writing anything: for an
// output written piece by piece (results streamed into a new file beside
// it), checked before the first piece. What is there may change between the
// check and the caller's own write.
[[nodiscard]] Error CheckOutput(std::string_view path, const OutputRules& rules);

}  // namespace tev::spendfile
#pragma GCC visibility pop
