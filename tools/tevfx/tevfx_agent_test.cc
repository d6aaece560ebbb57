// The signing agent through the tool: `agent start|add|list|remove|lock|stop`,
// `sign --agent` and `spend sign --agent`, SIGTERM, and what the process
// tables of the agent and of a client show.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tools/tevfx/run_tool.h"
#include "tools/tevfx/tevfx_test_util.h"

namespace tev::tevfx::testing {
namespace {

using namespace std::chrono_literals;

// The README's custody holders (their plain key files are in testdata/).
const std::string kA1 = "2wwzcT8p8N82ZDcYiGPpf8P7yNovVKh15";
const std::string kA2 = "BC75ktizKzCkCNrapiafuaGcrUz4Qi1cj";
const std::string kA3 = "JuBqsoUWhCh8GPhk6vbqoaAYoVVD3phSN";
const std::string kVault =
    "0x000000000002000000000000138800000000000000000000000200000003155c7e6a83e2dcb2448b441678714fc"
    "de491f49f6fcae911b1d5386997f689543c1e716bd75cfc63c458d1c1634135127824371c9adb96e28fd6266a";
const std::string kPassphrase = "a passphrase of the agent test";

// A file that cannot be opened gives an empty string and no failure, so a caller that needs the
// content has to check for it.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The value after "label:" in a report.
std::string Field(const std::string& out, const std::string& label) {
  // Takes the first line that begins with the label and a colon and skips the blanks behind it:
  // `socket:   /a` gives `/a`. A missing label and an empty value both give an empty string.
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(label + ":")) {
      const auto at = line.find_first_not_of(' ', label.size() + 1);
      return at == std::string::npos ? "" : line.substr(at);
    }
  }
  return "";
}

// Starts the tool in the background with `env` added; standard output to `out`.
pid_t Spawn(const std::vector<std::string>& args, const std::string& cwd,
            const std::vector<std::string>& env = {}, const std::string& out = "/dev/null") {
  // The parent returns at once with the child's pid, which stays the tool's own because `execv`
  // keeps it; the caller has to wait for it. The child never returns into the test.
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  (void)!::chdir(cwd.c_str());
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(fd, STDOUT_FILENO);
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, STDIN_FILENO);
  ::dup2(null, STDERR_FILENO);
  std::vector<std::string> all = {ToolPath()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(all.size() + 1);
  // The pointers reach into the strings of `all`, so `all` must not change from here to `execv`,
  // which also needs the closing null pointer.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  // `putenv` keeps the pointer and not a copy; `env` is still alive when `execv` takes the
  // environment over.
  for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

// Polls up to 500 times, 10 ms apart, so it gives up after about 5 seconds. Existence of the path
// is all it tells.
bool WaitFor(const std::string& path) {
  for (int i = 0; i < 500; ++i) {
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// The NUL-separated entries of /proc/PID/<what>.
std::string ProcTable(pid_t pid, const char* what) {
  return ReadFile("/proc/" + std::to_string(pid) + "/" + what);
}

// Searches the raw table, NUL bytes included. The message names the table and not the secret, so a
// failing run does not print it in the log.
void ExpectNoneIn(const std::string& table, const std::vector<std::string>& secrets,
                  const std::string& what) {
  for (const std::string& s : secrets) {
    EXPECT_EQ(table.find(s), std::string::npos) << what << " holds a secret";
  }
}

// Gives each test a directory of its own with three plain keys, one sealed key and a path for the
// agent's socket. `Agent` runs the agent commands against that socket; other commands go through
// `RunTool` with the socket named where it is needed.
class AgentToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"holder1.key", "holder2.key", "holder3.key"}) {
      dir_.Write(name, ReadFile(TestData(name)));
    }
    dir_.Write("pass", kPassphrase + "\n");
    // holder2's key sealed under the passphrase (cheap parameters: a test).
    const Outcome sealed = RunTool({"key", "import", "--out", "sealed.key", "--passphrase-file",
                                    "pass", "--kdf-iterations", "1", "--kdf-memory", "8"},
                                   dir_.path(), ReadFile(TestData("holder2.key")));
    ASSERT_EQ(sealed.status, 0) << sealed.err;
    // `run` does not exist yet: the agent makes it and `StartAgent` checks its mode, while
    // `SigtermWipesAndEnds` makes it itself.
    socket_ = dir_.File("run/agent.sock");
  }

  void TearDown() override {
    // Stops an agent only if `StartAgent` noted one; a test that has stopped it resets the pid to
    // -1.
    if (agent_pid_ > 0) {
      (void)RunTool({"agent", "stop", "--socket", socket_}, dir_.path());
    }
  }

  // Starts a detached agent and keeps its pid.
  void StartAgent() {
    // The command returns while the agent runs on, so the pid has to come from the report. A
    // failed ASSERT ends this helper and not the calling test.
    const Outcome started = RunTool({"agent", "start", "--socket", socket_}, dir_.path());
    ASSERT_EQ(started.status, 0) << started.err;
    ASSERT_EQ(Field(started.out, "socket"), socket_);
    agent_pid_ = std::stoi(Field(started.out, "pid"));
    struct stat st{};
    ASSERT_EQ(::stat(socket_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(dir_.File("run").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }

  // Puts `agent` in front and the socket at the end: `{"list"}` runs `agent list --socket <path>`.
  Outcome Agent(std::vector<std::string> args) {
    args.insert(args.begin(), "agent");
    args.insert(args.end(), {"--socket", socket_});
    return RunTool(args, dir_.path());
  }

  // Line breaks and blanks at the end of a key file are cut off first, since a key with them
  // attached would not be found in a table that holds the bare key. The key inside `sealed.key` is
  // covered through `holder2.key`.
  std::vector<std::string> Secrets() {
    std::vector<std::string> secrets = {kPassphrase};
    for (const char* name : {"holder1.key", "holder2.key", "holder3.key"}) {
      std::string text = ReadFile(TestData(name));
      while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
      for (std::string& f : SecretForms(text)) secrets.push_back(std::move(f));
    }
    return secrets;
  }

  TempDir dir_;
  std::string socket_;
  pid_t agent_pid_ = -1;
};

// Three keys are held but the spend names holders 1 and 3, so the test also shows that the agent
// signs for chosen signers only. Later steps build on earlier ones: the same unsigned `spend.json`
// is signed again through the environment variable and after a key is removed.
TEST_F(AgentToolTest, KeysAddedOnceSignEveryItemTheyAreChosenFor) {
  StartAgent();
  const Outcome added = Agent({"add", "sealed.key", "--passphrase-file", "pass"});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(Field(added.out, "address"), kA2);
  EXPECT_EQ(Field(added.out, "lifetime"), "3600 s");
  ASSERT_EQ(Agent({"add", "holder1.key", "--lifetime", "10m"}).status, 0);
  ASSERT_EQ(Agent({"add", "holder3.key"}).status, 0);
  const Outcome listed = Agent({"list", "--json"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  // `--lifetime 10m` shows as 600 seconds remaining; the key added without the option got 3600
  // above.
  EXPECT_NE(listed.out.find("{\"address\":\"" + kA1 + "\",\"confirm\":false,\"remaining\":600}"),
            std::string::npos)
      << listed.out;
  ExpectNoSecret(listed, Secrets());

  // `sign --agent` gives the bytes the key file gives.
  const Outcome by_file = RunTool({"sign", "--key", "holder1.key", "--hex", "0x00ff"}, dir_.path());
  const Outcome by_agent =
      RunTool({"sign", "--agent", socket_, "--signer", kA1, "--hex", "0x00ff"}, dir_.path());
  ASSERT_EQ(by_agent.status, 0) << by_agent.err;
  // Equal output needs deterministic signing: the same key and bytes must give the same signature
  // by either way.
  EXPECT_EQ(by_agent.out, by_file.out);
  // The key file names the signer without being opened.
  const Outcome named =
      RunTool({"sign", "--agent", socket_, "--key", "sealed.key", "--hex", "0x00"}, dir_.path());
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(Field(named.out, "signer"), kA2);
  // With three keys the agent's signer must be named.
  EXPECT_EQ(RunTool({"sign", "--agent", socket_, "--hex", "0x00"}, dir_.path()).status, 1);

  // The README's custody spend, signed by both chosen holders in one command.
  const Outcome made =
      RunTool({"spend", "new", "--fx", "secp256k1", "--tx", "0x706179203530303020746f2064617665",
               "--utxo", kVault, "--signers", kA1 + "," + kA3, "--out", "spend.json"},
              dir_.path());
  ASSERT_EQ(made.status, 0) << made.err;
  const Outcome signed_spend =
      RunTool({"spend", "sign", "--yes", "--agent", socket_, "spend.json", "--out", "signed.json"},
              dir_.path());
  ASSERT_EQ(signed_spend.status, 0) << signed_spend.err;
  // `kA2` is absent though the agent holds its key, because it is not among --signers.
  EXPECT_EQ(Field(signed_spend.out, "signer"), kA1 + ", " + kA3);
  const Outcome finalized = RunTool({"spend", "finalize", "signed.json"}, dir_.path());
  ASSERT_EQ(finalized.status, 0) << finalized.err;
  // The README's credential: the same signatures as its holders' key files give.
  EXPECT_NE(
      finalized.out.find("0x00000000000400000002aafcc0a04f9b86cce0c6ca3f70c33cc79531676ebba0e2"),
      std::string::npos)
      << finalized.out;
  // TEVFX_AGENT names the socket when no key file is given.
  const Outcome from_env =
      RunShell("TEVFX_AGENT='" + socket_ + "' tevfx spend sign --yes spend.json --out env.json",
               dir_.path());
  ASSERT_EQ(from_env.status, 0) << from_env.err;
  EXPECT_EQ(dir_.Read("env.json"), dir_.Read("signed.json"));

  // Remove, lock, stop.
  ASSERT_EQ(Agent({"remove", kA1}).status, 0);
  const Outcome again = Agent({"remove", kA1});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("holds no key"), std::string::npos) << again.err;
  const Outcome one_less =
      RunTool({"spend", "sign", "--yes", "--agent", socket_, "spend.json", "--out", "one.json"},
              dir_.path());
  EXPECT_EQ(Field(one_less.out, "signer"), kA3);
  ASSERT_EQ(Agent({"lock"}).status, 0);
  EXPECT_EQ(Agent({"list"}).out, "no keys\n");
  EXPECT_EQ(
      RunTool({"spend", "sign", "--yes", "--agent", socket_, "spend.json"}, dir_.path()).status, 1);
  ASSERT_EQ(Agent({"stop"}).status, 0);
  // Keeps `TearDown` from stopping an agent that has ended already.
  agent_pid_ = -1;
  const Outcome gone = Agent({"list"});
  EXPECT_EQ(gone.status, 1);
  EXPECT_NE(gone.err.find("no agent answers"), std::string::npos) << gone.err;
}

TEST_F(AgentToolTest, ListShowsNothingAfterTheLifetime) {
  StartAgent();
  ASSERT_EQ(Agent({"add", "holder1.key", "--lifetime", "1s"}).status, 0);
  ASSERT_EQ(Agent({"add", "holder3.key", "--lifetime", "1h"}).status, 0);
  // Sleeps 100 ms longer than the first key's lifetime; the second key, good for an hour, shows
  // that the list is not empty for some other reason.
  std::this_thread::sleep_for(1100ms);
  const Outcome listed = Agent({"list"});
  EXPECT_EQ(listed.out.find(kA1), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find(kA3), std::string::npos) << listed.out;
  EXPECT_EQ(
      RunTool({"sign", "--agent", socket_, "--signer", kA1, "--hex", "0x00"}, dir_.path()).status,
      1);
}

TEST_F(AgentToolTest, AgentWithoutTerminalRefusesKeysThatAsk) {
  // A detached agent has no terminal to ask on: `add --confirm` is refused
  // there, with what to do instead, and the key is not held.
  StartAgent();
  const Outcome refused = Agent({"add", "holder1.key", "--confirm"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("no terminal to confirm signatures on"), std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("--foreground"), std::string::npos) << refused.err;
  EXPECT_EQ(Agent({"list"}).out, "no keys\n");
  ASSERT_EQ(Agent({"add", "holder1.key"}).status, 0);
  const Outcome listed = Agent({"list"});
  EXPECT_EQ(listed.out, kA1 + "  3600 s left\n") << listed.out;
}

TEST_F(AgentToolTest, CommandLinesRefused) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // No agent is started in this test and the directory holds no `spend.json`, so the second case
  // also shows that a missing key is reported before the file is read.
  const Case cases[] = {
      {{"sign", "--hex", "0x00"}, 2},                 // no key, no agent
      {{"spend", "sign", "--yes", "spend.json"}, 2},  // the same
      {{"sign", "--key", "holder1.key", "--signer", kA1, "--hex", "0x00"}, 2},
      {{"agent", "add", "holder1.key", "--lifetime", "0", "--socket", "x"}, 1},
      {{"agent", "add", "holder1.key", "--lifetime", "31d", "--socket", "x"}, 1},
      {{"agent", "add", "holder1.key", "--lifetime", "1w", "--socket", "x"}, 1},
      {{"agent", "remove", "not-an-address", "--socket", "x"}, 1},
  };
  for (const Case& c : cases) {
    const Outcome o = RunTool(c.args, dir_.path());
    EXPECT_EQ(o.status, c.status) << c.args[0] << " " << c.args[1] << ": " << o.err;
  }
  // A directory others may enter is refused for the socket.
  ASSERT_EQ(::mkdir(dir_.File("open").c_str(), 0755), 0);
  const Outcome open =
      RunTool({"agent", "start", "--socket", dir_.File("open/a.sock")}, dir_.path());
  EXPECT_EQ(open.status, 1);
  EXPECT_NE(open.err.find("not private"), std::string::npos) << open.err;
}

TEST_F(AgentToolTest, SigtermWipesAndEnds) {
  ASSERT_EQ(::mkdir(dir_.File("run").c_str(), 0700), 0);
  // In the foreground the agent stays a child of the test, so `waitpid` can collect its status,
  // which it could not do for a detached one. `agent_pid_` stays -1, so `TearDown` leaves this
  // agent alone.
  const pid_t pid = Spawn({"agent", "start", "--foreground", "--socket", socket_}, dir_.path());
  ASSERT_TRUE(WaitFor(socket_));
  ASSERT_EQ(Agent({"add", "holder1.key"}).status, 0);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // Tells an exit of its own from death by the signal: without a handler, SIGTERM would end the
  // process with no exit status.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  struct stat st{};
  EXPECT_NE(::stat(socket_.c_str(), &st), 0) << "the socket is removed";
}

TEST_F(AgentToolTest, ProcessTablesHoldNoSecret) {
  StartAgent();
  ASSERT_EQ(Agent({"add", "sealed.key", "--passphrase-file", "pass"}).status, 0);
  ASSERT_EQ(Agent({"add", "holder1.key"}).status, 0);
  const std::vector<std::string> secrets = Secrets();
  ExpectNoneIn(ProcTable(agent_pid_, "cmdline"), secrets, "the agent's cmdline");
  ExpectNoneIn(ProcTable(agent_pid_, "environ"), secrets, "the agent's environ");

  // A client caught holding the unlocked key: a stand-in agent takes its
  // request and does not answer until the client's tables are read.
  const std::string fake = dir_.File("fake.sock");
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The zeroed struct supplies the closing NUL, so the path has to be shorter than `sun_path`.
  std::memcpy(addr.sun_path, fake.data(), fake.size());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0);
  // Listening starts before the client does, so its connection cannot come too early.
  ASSERT_EQ(::listen(listener, 1), 0);
  const pid_t client = Spawn({"agent", "add", "sealed.key", "--passphrase-file", "pass"},
                             dir_.path(), {"TEVFX_AGENT=" + fake});
  const int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(conn, 0);
  std::vector<unsigned char> request(42);
  std::size_t have = 0;
  // `recv` may return part of the request, so the loop goes on until all 42 bytes are in; a closed
  // connection or an error fails the test.
  while (have < request.size()) {
    const ssize_t n = ::recv(conn, request.data() + have, request.size() - have, 0);
    ASSERT_GT(n, 0);
    have += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(request[5], 0x01) << "an add-key request";
  ExpectNoneIn(ProcTable(client, "cmdline"), secrets, "the client's cmdline");
  const std::string environ = ProcTable(client, "environ");
  // An empty table would pass the search for secrets, so finding this variable proves that the
  // table read is that of the running client.
  EXPECT_NE(environ.find("TEVFX_AGENT=" + fake), std::string::npos) << "read the live client";
  ExpectNoneIn(environ, secrets, "the client's environ");
  ::close(conn);
  ::close(listener);
  int status = 0;
  // Closing the connection above is what lets the client go on, so this wait has to come after it.
  ASSERT_EQ(::waitpid(client, &status, 0), client);
  EXPECT_EQ(WEXITSTATUS(status), 1) << "the stand-in closed without an answer";
}

}  // namespace
}  // namespace tev::tevfx::testing
