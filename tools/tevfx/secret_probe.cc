// Test scaffolding: a library the tests of the tevfx tool load into it with
// LD_PRELOAD, which searches what the tool leaves of a secret behind it.
//
// TEVFX_PROBE_NEEDLES holds the byte strings to look for, as hex, separated
// by commas; TEVFX_PROBE_REPORT names the file the findings go to. While the
// tool runs, every heap block it releases through `free` (which every
// `operator delete` ends in) is searched before it is released. When the
// tool exits, the dead part of its stack (the [stack] mapping below the
// frame that runs this library's destructor, which is where the tool's
// returned calls left their frames) is searched as a debugger would search
// it at exit. Besides the needles, any key text ("PrivateKey-" and at least
// 40 base58 characters, the form of a key the tool made itself) is looked
// for, as needle 9. The report has one line per finding, "heap <i>" or
// "stack <i>" for needle i, and a last line "done". Nothing here allocates
// while it searches.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// NOLINTNEXTLINE(bugprone-reserved-identifier): glibc's own free, which the probe calls
extern "C" void __libc_free(void* block);

namespace {

constexpr std::size_t kMaxNeedles = 8;
constexpr std::size_t kMaxNeedleBytes = 128;

struct Needle {
  unsigned char bytes[kMaxNeedleBytes];
  std::size_t len;
};
Needle g_needles[kMaxNeedles];
std::size_t g_count = 0;
bool g_heap_hit[kMaxNeedles];
int g_report = -1;
bool g_ready = false;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Plain loads, unseen by the sanitizers: what is searched is dead memory.
__attribute__((no_sanitize("address"), noinline)) bool Holds(const unsigned char* low,
                                                             std::size_t size, const Needle& n) {
  const volatile unsigned char* p = low;
  for (std::size_t i = 0; i + n.len <= size; ++i) {
    std::size_t j = 0;
    while (j < n.len && p[i + j] == n.bytes[j]) ++j;
    if (j == n.len) return true;
  }
  return false;
}

constexpr std::size_t kKeyText = 9;
constexpr char kPrefix[] = "PrivateKey-";
constexpr std::size_t kPrefixLen = sizeof kPrefix - 1;

bool Base58(unsigned char c) {
  return (c >= '1' && c <= '9') || (c >= 'A' && c <= 'Z' && c != 'I' && c != 'O') ||
         (c >= 'a' && c <= 'z' && c != 'l');
}

__attribute__((no_sanitize("address"), noinline)) bool HoldsKeyText(const unsigned char* low,
                                                                    std::size_t size) {
  const volatile unsigned char* p = low;
  constexpr std::size_t kBody = 40;
  for (std::size_t i = 0; i + kPrefixLen + kBody <= size; ++i) {
    std::size_t j = 0;
    while (j < kPrefixLen && p[i + j] == static_cast<unsigned char>(kPrefix[j])) ++j;
    if (j < kPrefixLen) continue;
    std::size_t k = 0;
    while (k < kBody && Base58(p[i + kPrefixLen + k])) ++k;
    if (k == kBody) return true;
  }
  return false;
}
bool g_key_text_hit = false;

void Say(const char* what, std::size_t i) {
  if (g_report < 0) return;
  char line[32];
  std::size_t n = 0;
  for (const char* c = what; *c != '\0'; ++c) line[n++] = *c;
  line[n++] = ' ';
  line[n++] = static_cast<char>('0' + i);
  line[n++] = '\n';
  (void)::write(g_report, line, n);
}

__attribute__((constructor)) void Start() {
  const char* needles = std::getenv("TEVFX_PROBE_NEEDLES");
  const char* report = std::getenv("TEVFX_PROBE_REPORT");
  if (needles == nullptr || report == nullptr) return;
  g_report = ::open(report, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  for (const char* c = needles; *c != '\0' && g_count < kMaxNeedles;) {
    Needle& n = g_needles[g_count];
    n.len = 0;
    while (*c != '\0' && *c != ',') {
      const int hi = HexDigit(c[0]);
      const int lo = c[1] == '\0' ? -1 : HexDigit(c[1]);
      if (hi < 0 || lo < 0 || n.len == kMaxNeedleBytes) return;
      n.bytes[n.len++] = static_cast<unsigned char>(hi << 4 | lo);
      c += 2;
    }
    if (*c == ',') ++c;
    if (n.len > 0) ++g_count;
  }
  g_ready = true;
}

// The [stack] mapping's lowest address, read without stdio.
std::uintptr_t StackLow() {
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  static char text[65536];
  std::size_t used = 0;
  for (ssize_t n;
       used < sizeof text - 1 && (n = ::read(fd, text + used, sizeof text - 1 - used)) > 0;) {
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  text[used] = '\0';
  const char* at = std::strstr(text, "[stack]");
  if (at == nullptr) return 0;
  while (at > text && at[-1] != '\n') --at;
  std::uintptr_t low = 0;
  for (; HexDigit(*at) >= 0; ++at) low = low << 4 | static_cast<std::uintptr_t>(HexDigit(*at));
  return low;
}

__attribute__((destructor)) void Finish() {
  if (!g_ready) return;
  for (std::size_t i = 0; i < g_count; ++i) {
    if (g_heap_hit[i]) Say("heap", i);
  }
  if (g_key_text_hit) Say("heap", kKeyText);
  const std::uintptr_t low = StackLow();
  const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (low != 0 && frame > low + 512) {
    // Below this frame, less what Holds's own frame takes.
    const std::size_t size = frame - 512 - low;
    for (std::size_t i = 0; i < g_count; ++i) {
      // NOLINTNEXTLINE(performance-no-int-to-ptr): the address comes from the maps file
      if (Holds(reinterpret_cast<const unsigned char*>(low), size, g_needles[i])) Say("stack", i);
    }
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the address comes from the maps file
    if (HoldsKeyText(reinterpret_cast<const unsigned char*>(low), size)) Say("stack", kKeyText);
  } else {
    Say("nostack", 0);
  }
  if (g_report >= 0) (void)::write(g_report, "done\n", 5);
}

}  // namespace

extern "C" void free(void* block) {
  if (block != nullptr && g_ready) {
    const std::size_t size = malloc_usable_size(block);
    for (std::size_t i = 0; i < g_count; ++i) {
      if (!g_heap_hit[i] && Holds(static_cast<const unsigned char*>(block), size, g_needles[i])) {
        g_heap_hit[i] = true;
      }
    }
    if (!g_key_text_hit && HoldsKeyText(static_cast<const unsigned char*>(block), size)) {
      g_key_text_hit = true;
    }
  }
  __libc_free(block);
}
