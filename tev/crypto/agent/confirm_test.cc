/*
 * Drives the terminal confirmer over two pipes, one standing in for the keyboard and one for the
 * screen. Each test writes the typed text before asking, so the confirmer finds it waiting, and
 * the answer depends on that text and on whether the input was closed. The prompt is checked
 * through `ConfirmPrompt`, whose exact wording one test pins.
 */
#include "tev/crypto/agent/confirm.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tev/crypto/agent/unique_fd.h"

namespace tev::agent {
namespace {

using namespace std::chrono_literals;

struct Pipe {
  UniqueFd read;
  UniqueFd write;
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    read = UniqueFd(fds[0]);
    write = UniqueFd(fds[1]);
  }
  std::string Drain() {
    // `read` reports the end only once no write end is open, so the pipe's own one is closed
    // first; otherwise the loop would block after the last byte.
    write.Reset();
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(read.get(), buf, sizeof(buf))) > 0;) out.append(buf, n);
    return out;
  }
};

ConfirmQuestion Question() {
  ConfirmQuestion q;
  q.address.fill(0x11);
  q.pid = 4242;
  return q;
}

TEST(TerminalConfirmer, OnlyYesConfirms) {
  struct Case {
    const char* typed;
    bool close_input;  // the end of input after what was typed
    ConfirmAnswer want;
  };
  const Case cases[] = {
      {"y\n", false, ConfirmAnswer::kYes},
      {"  YES \n", false, ConfirmAnswer::kYes},
      {"Y\r\n", false, ConfirmAnswer::kYes},
      {"n\n", false, ConfirmAnswer::kNo},
      {"\n", false, ConfirmAnswer::kNo},
      {"yes please\n", false, ConfirmAnswer::kNo},
      {"ye\n", false, ConfirmAnswer::kNo},
      {"y", true, ConfirmAnswer::kNo},  // no whole line before the input ended
      {"", true, ConfirmAnswer::kNo},
      {"y", false, ConfirmAnswer::kTimedOut},  // Enter never pressed
      {"", false, ConfirmAnswer::kTimedOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Pipe in, out;
    const std::string typed = c.typed;
    ASSERT_EQ(::write(in.write.get(), typed.data(), typed.size()),
              static_cast<ssize_t>(typed.size()));
    // A closed write end gives end of input; left open, the pipe stays silent and the confirmer
    // has to run into its 100 ms limit.
    if (c.close_input) in.write.Reset();
    const Confirmer confirm = TerminalConfirmer(in.read.get(), out.write.get(), 100ms);
    EXPECT_EQ(confirm(Question()), c.want);
    const std::string shown = out.Drain();
    // `rfind` from position 0 tests for a prefix, so output after the prompt is allowed.
    EXPECT_EQ(shown.rfind(ConfirmPrompt(Question()), 0), 0u) << shown;
  }
}

TEST(TerminalConfirmer, PromptNamesTheAddressAndTheClient) {
  const ConfirmQuestion q = Question();
  const std::string prompt = ConfirmPrompt(q);
  EXPECT_EQ(prompt, "sign with " + q.address.String() + " for client pid 4242? [y/N] ");
}

TEST(TerminalConfirmer, EachQuestionReadsItsOwnLine) {
  // Two questions, two answers already typed: each takes one line, in order.
  Pipe in, out;
  // A confirmer that read past the first newline would swallow "n\n", and the second question
  // would not get its kNo.
  const std::string typed = "y\nn\n";
  ASSERT_EQ(::write(in.write.get(), typed.data(), typed.size()),
            static_cast<ssize_t>(typed.size()));
  const Confirmer confirm = TerminalConfirmer(in.read.get(), out.write.get(), 100ms);
  EXPECT_EQ(confirm(Question()), ConfirmAnswer::kYes);
  EXPECT_EQ(confirm(Question()), ConfirmAnswer::kNo);
}

}  // namespace
}  // namespace tev::agent
