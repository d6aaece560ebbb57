// The one libsecp256k1 context of the process and the fatal stops that mark
// programming errors.
//
// `Context()` returns the shared context, created on first use (which happens
// during start-up, before any key operation) with the signing and
// verification capabilities and with both callbacks installed; it is never
// destroyed, randomised or replaced. Every operation of this package only
// reads it, which the library allows from any number of threads at once.
//
// The callbacks run only when the library detects misuse or an internal
// fault. Every caller in this package checks lengths and the recovery id
// before calling the library, so no outside input reaches them; when they do
// run, they print the library's message to stderr and abort.
#pragma once

#include <string_view>

#include <secp256k1.h>

namespace tev::secp256k1 {

// The shared library context.
const secp256k1_context* Context();

// A new library context able to sign and verify.
secp256k1_context* secp256k1_context_create_sign_verify();

// Installed as the library's illegal-argument callback: stops the program
// with "illegal argument: " and the library's message. `data` is unused.
[[noreturn]] void secp256k1IllegalCallback(const char* message, void* data);

// Installed as the library's internal-error callback: stops the program with
// "internal error: " and the library's message. `data` is unused.
[[noreturn]] void secp256k1ErrorCallback(const char* message, void* data);

// Prints `message` and a newline to stderr and aborts.
[[noreturn]] void Fatal(std::string_view message);

}  // namespace tev::secp256k1
