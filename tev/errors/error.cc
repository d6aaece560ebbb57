/*
 * Builds run-time errors as shared immutable nodes and searches them. `New`, `Wrap` and `Join` put
 * a text and its causes into a node, while a sentinel is reached through its pointer and has no
 * causes. `Is` walks the resulting tree depth first.
 */
#include "tev/errors/error.h"

namespace tev::errors {

std::string_view Error::Text() const {
  if (sentinel_ != nullptr) return sentinel_->Text();
  if (node_ != nullptr) return node_->text;
  return {};
}

std::span<const Error> Error::Causes() const {
  if (node_ != nullptr) return node_->causes;
  return {};
}

Error New(std::string text) {
  return Error(std::make_shared<const detail::Node>(detail::Node{std::move(text), {}}));
}

Error Wrap(std::string text, std::vector<Error> causes) {
  return Error(
      std::make_shared<const detail::Node>(detail::Node{std::move(text), std::move(causes)}));
}

bool Is(const Error& err, const Error& target) {
  // Settled before any identity is compared, so an empty target never matches a cause.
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
    // Tests the members kept so far, not the position, so skipped successes leave no stray
    // newline.
    if (!members.empty()) text += '\n';
    text += e.Text();
    members.push_back(e);
  }
  if (members.empty()) return {};
  return Wrap(std::move(text), std::move(members));
}

}  // namespace tev::errors
