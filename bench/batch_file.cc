// tev-batch-file: the measurement of `tevfx verify-batch` over a large file
// (scripts/bench-verify-batch.sh runs it).
//
//   tev-batch-file generate N FILE
//       writes N spends in the plain line form of verify-batch: each a
//       transfer of its own 2-of-3 output (the owners' keys made for the
//       file) signed by two owners over 256 bytes of its own transaction,
//       so no signature repeats and every verification recovers two keys.
//   tev-batch-file library FILE THREADS [CHUNK]
//       the baseline: reads and decodes every line of FILE into memory, then
//       times one `batch::Verifier` of THREADS threads verifying them all
//       (nothing else timed) and prints "<spends> spends <seconds> s
//       <spends/s> spends/s"; exit 1 when a spend does not verify. With
//       CHUNK, the spends are verified as batches of CHUNK, one after
//       another, which shows what waiting for each batch's last item costs.
#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tev/codec/linearcodec/linear_codec.h"
#include "tev/codec/manager.h"
#include "tev/crypto/hashing/hashing.h"
#include "tev/crypto/secp256k1/private_key.h"
#include "tev/log/structured_logger.h"
#include "tev/utils/formatting/encoding.h"
#include "tev/vms/batch/verifier.h"
#include "tev/vms/secp256k1fx/credential.h"
#include "tev/vms/secp256k1fx/fx.h"
#include "tev/vms/secp256k1fx/test_vm.h"
#include "tev/vms/secp256k1fx/transfer_input.h"
#include "tev/vms/secp256k1fx/transfer_output.h"

namespace {

using tev::secp256k1fx::TestTx;

// A host with a fresh codec the Fx registers its kinds in, as the tool's.
struct Host {
  tev::secp256k1fx::TestVM vm;
  tev::secp256k1fx::Fx fx;
  std::unique_ptr<tev::codec::Manager> manager = tev::codec::NewDefaultManager();
  bool ok = false;
  Host() {
    auto codec = tev::linearcodec::NewDefault();
    vm.Codec = codec;
    vm.Log = tev::log::NewNoOpLogger();
    ok = !manager->RegisterCodec(0, codec) && !fx.Initialize(&vm) && !fx.Bootstrapped();
  }
};

std::string Hex(std::span<const std::uint8_t> bytes) {
  auto text = tev::formatting::Encode(tev::formatting::HexNC, bytes);
  return text ? *text : std::string();
}

int Generate(std::size_t n, const char* path) {
  Host host;
  if (!host.ok) return 1;
  std::vector<tev::secp256k1::PrivateKey> keys;
  keys.reserve(3);
  for (int k = 0; k < 3; ++k) keys.push_back(*tev::secp256k1::NewPrivateKey());
  std::ranges::sort(keys, {}, [](const auto& k) { return k.Address(); });
  tev::secp256k1fx::TransferOutput out;
  out.Amt = 1;
  out.Threshold = 2;
  for (const auto& k : keys) out.Addrs.push_back(k.Address());
  const std::string utxo =
      Hex(*host.manager->Marshal(0, tev::reflect::Any::Of(tev::reflect::Any(&out))));
  constexpr std::array<std::array<std::uint32_t, 2>, 3> kPairs = {{{0, 1}, {0, 2}, {1, 2}}};

  std::vector<std::string> lines(n);
  std::atomic<bool> all{true};
  const unsigned workers = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  std::vector<std::thread> threads;
  threads.reserve(workers);
  for (unsigned t = 0; t < workers; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = t; i < n; i += workers) {
        std::vector<std::uint8_t> tx(256, 0x5a);
        for (std::size_t b = 0; b < 8; ++b) tx[b] = static_cast<std::uint8_t>(i >> (8 * b));
        const auto hash = tev::hashing::ComputeHash256Array(tx);
        const auto& pair = kPairs[i % kPairs.size()];
        tev::secp256k1fx::TransferInput in;
        in.Amt = 1;
        in.SigIndices = {pair[0], pair[1]};
        tev::secp256k1fx::Credential cred;
        for (const std::uint32_t k : pair) {
          auto sig = keys[k].SignHash(hash);
          if (!sig) {
            all = false;
            return;
          }
          cred.Sigs.push_back(*sig);
        }
        auto in_bytes = host.manager->Marshal(0, tev::reflect::Any::Of(tev::reflect::Any(&in)));
        auto cred_bytes = host.manager->Marshal(0, tev::reflect::Any::Of(tev::reflect::Any(&cred)));
        if (!in_bytes || !cred_bytes) {
          all = false;
          return;
        }
        lines[i] = "{\"fx\":\"secp256k1\",\"tx\":\"" + Hex(tx) + "\",\"input\":\"" +
                   Hex(*in_bytes) + "\",\"credential\":\"" + Hex(*cred_bytes) + "\",\"utxo\":\"" +
                   utxo + "\"}\n";
      }
    });
  }
  for (auto& t : threads) t.join();
  if (!all) return 1;
  std::ofstream file(path, std::ios::binary);
  for (const std::string& line : lines) file << line;
  return file.good() ? 0 : 1;
}

struct Decoded {
  TestTx tx;
  tev::reflect::Any in;
  tev::reflect::Any cred;
  tev::reflect::Any utxo;
};

int Library(const char* path, int threads, std::size_t chunk) {
  Host host;
  if (!host.ok) return 1;
  std::ifstream file(path, std::ios::binary);
  std::vector<Decoded> spends;
  std::string line;
  while (std::getline(file, line)) {
    const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded()) return 1;
    Decoded d;
    const auto read = [&](const char* key, tev::reflect::Any& into) {
      auto bytes = tev::formatting::Decode(tev::formatting::HexNC, j.at(key).get<std::string>());
      return bytes && host.manager->Unmarshal(*bytes, &into).has_value();
    };
    auto tx = tev::formatting::Decode(tev::formatting::HexNC, j.at("tx").get<std::string>());
    if (!tx || !read("input", d.in) || !read("credential", d.cred) || !read("utxo", d.utxo)) {
      return 1;
    }
    d.tx.UnsignedBytes = *std::move(tx);
    spends.push_back(std::move(d));
  }
  std::vector<tev::batch::Item> items;
  items.reserve(spends.size());
  for (const Decoded& d : spends)
    items.push_back(tev::batch::Item::Transfer(&d.tx, d.in, d.cred, d.utxo));
  auto verifier = tev::batch::Verifier::New(host.fx, {.threads = threads});
  if (!verifier) return 1;
  std::vector<tev::Error> results(items.size());
  const auto start = std::chrono::steady_clock::now();
  if (chunk == 0) chunk = items.size();
  for (std::size_t at = 0; at < items.size(); at += chunk) {
    const std::size_t n = std::min(chunk, items.size() - at);
    if ((*verifier)->Verify(std::span(items).subspan(at, n), std::span(results).subspan(at, n))) {
      return 1;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (tev::batch::FirstFailure(results) != results.size()) return 1;
  std::printf("%zu spends %.3f s %.0f spends/s\n", items.size(), seconds,
              static_cast<double>(items.size()) / seconds);
  return 0;
}

// A decimal number, or nothing when the text is not one.
template <class N>
std::optional<N> Number(std::string_view text) {
  N n{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "generate" && argc == 4) {
      if (const auto n = Number<std::size_t>(argv[2])) return Generate(*n, argv[3]);
    }
    if (mode == "library" && (argc == 4 || argc == 5)) {
      const auto t = Number<int>(argv[3]);
      const auto chunk = argc == 5 ? Number<std::size_t>(argv[4]) : std::size_t{0};
      if (t && chunk) return Library(argv[2], *t, *chunk);
    }
    std::fprintf(stderr, "usage: tev-batch-file generate N FILE | library FILE THREADS [CHUNK]\n");
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tev-batch-file: %s\n", e.what());
    return 1;
  }
}
