/*
 * Registers `--time` with a check that parses the value only to accept or refuse it: the seconds
 * are dropped, and `text` holds what was typed.
 */
#include "tools/tevfx/time_option.h"

#include "tools/tevfx/time_text.h"

namespace tev::tevfx {

CLI::Option* AddTimeOption(CLI::App& cmd, std::string& text) {
  return cmd
      .add_option("--time", text,
                  "the host clock: Unix seconds (decimal digits) or an RFC 3339 date and time "
                  "such as 2033-05-18T03:33:20Z (default: now)")
      ->type_name("TIME")
      ->check(
          [](const std::string& value) {
            auto seconds = ParseTime(value, kMaxUnixTime);
            // CLI11 takes an empty string as valid.
            return seconds ? std::string() : std::string(seconds.error().Text());
          },
          "");
}

}  // namespace tev::tevfx
