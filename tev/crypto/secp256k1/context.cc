#include "tev/crypto/secp256k1/context.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tev::secp256k1 {

secp256k1_context* secp256k1_context_create_sign_verify() {
  return secp256k1_context_create(SECP256K1_CONTEXT_SIGN | SECP256K1_CONTEXT_VERIFY);
}

const secp256k1_context* Context() {
  static secp256k1_context* const context = [] {
    secp256k1_context* ctx = secp256k1_context_create_sign_verify();
    secp256k1_context_set_illegal_callback(ctx, secp256k1IllegalCallback, nullptr);
    secp256k1_context_set_error_callback(ctx, secp256k1ErrorCallback, nullptr);
    return ctx;
  }();
  return context;
}

namespace {
// Builds the context while the process starts, so that the expensive step
// never lands on the first key operation.
[[maybe_unused]] const secp256k1_context* const startup_context = Context();
}  // namespace

void Fatal(std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

void secp256k1IllegalCallback(const char* message, void* /*data*/) {
  Fatal(std::string("illegal argument: ") + (message != nullptr ? message : ""));
}

void secp256k1ErrorCallback(const char* message, void* /*data*/) {
  Fatal(std::string("internal error: ") + (message != nullptr ? message : ""));
}

}  // namespace tev::secp256k1
