// Secret buffers of the tevfx tool: every byte string or text that ever held
// a secret key (its 32 bytes or its "PrivateKey-..." text) is wiped before its
// memory is released.
//
// `SecretText` reserves its capacity once, so appending up to that capacity
// never moves the text and leaves no unwiped copy behind. Nothing here prints
// or logs its contents.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace tev::tevfx {

// Overwrites the bytes with zeros in a way the compiler may not drop.
void Wipe(std::span<char> bytes) noexcept;
void Wipe(std::span<unsigned char> bytes) noexcept;
// Overwrites the whole capacity of `text`, then empties it.
void Wipe(std::string& text) noexcept;

// A text that may hold a secret; wiped when destroyed.
class SecretText {
 public:
  explicit SecretText(std::size_t capacity) { text_.reserve(capacity); }
  explicit SecretText(std::string&& text) : text_(std::move(text)) {}
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText() { Wipe(text_); }

  std::string& text() { return text_; }
  std::string_view view() const { return text_; }

 private:
  std::string text_;
};

}  // namespace tev::tevfx
