/*
 * Run-time errors are reference-counted nodes: New and Wrap allocate one, the returned Error takes
 * over its first count, and copies share it through Retain and Release. Is searches the resulting
 * tree depth first by identity, and Join builds a node from the errors that are not success.
 */
#include "tev/errors/error.h"

#include <atomic>
#include <ostream>

namespace tev::errors {

namespace detail {
// Made with one holder; the last `Release` deletes it. Copies only read the
// text and causes, which never change after construction.
struct Node {
  Node(std::string t, std::vector<Error> c) : text(std::move(t)), causes(std::move(c)) {}
  std::string text;
  std::vector<Error> causes;
  mutable std::atomic<long> holders{1};
};

// Relaxed order is enough because the caller already holds a count, so the node cannot be deleted
// meanwhile.
void Retain(const Node* node) noexcept { node->holders.fetch_add(1, std::memory_order_relaxed); }

// fetch_sub returns the old count, so 1 means the last holder; acquire-release order makes other
// holders' reads finish before the delete.
void Release(const Node* node) noexcept {
  if (node->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete node;
}
}  // namespace detail

std::string_view Error::Text() const {
  if (sentinel_ != nullptr) return sentinel_->Text();
  if (node_ != nullptr) return node_->text;
  return {};
}

std::span<const Error> Error::Causes() const {
  if (node_ != nullptr) return node_->causes;
  return {};
}

Error New(std::string text) { return Error(new detail::Node(std::move(text), {})); }

Error Wrap(std::string text, std::vector<Error> causes) {
  return Error(new detail::Node(std::move(text), std::move(causes)));
}

bool Is(const Error& err, const Error& target) {
  if (!target) return !err;
  if (!err) return false;
  if (err.Identity() == target.Identity()) return true;
  for (const Error& cause : err.Causes()) {
    if (Is(cause, target)) return true;
  }
  return false;
}

Error Join(std::span<const Error> errs) {
  std::vector<Error> members;
  std::string text;
  for (const Error& e : errs) {
    if (!e) continue;
    // Tests members, not text, so a first error with empty text still gets its separator.
    if (!members.empty()) text += '\n';
    text += e.Text();
    members.push_back(e);
  }
  if (members.empty()) return {};
  return Wrap(std::move(text), std::move(members));
}

std::ostream& operator<<(std::ostream& os, const Error& err) {
  return err ? os << err.Text() : os << "<no error>";
}

}  // namespace tev::errors
