// SPDX-License-Identifier: MIT
// `Context`: what a chain knows about where it runs.
//
// A plain record of identifiers, the node's key, the chain's data directory
// and start time, and the host services that a chain may consult (values of
// any kind, and the `Keystore`), with a reader-writer lock for hosts that
// share one context between threads. The host owns the services it refers
// to. Its declared fields (names and JSON keys) let generic code look members
// up by name; the start time and the lock are not among them, having no
// descriptor kind.
#pragma once

#include <chrono>
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tev/consensus/context/context_fwd.h"
#include "tev/errors/error.h"
#include "tev/ids/id.h"
#include "tev/ids/node_id.h"
#include "tev/reflect/any.h"
#include "tev/reflect/field.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::context {

// Per-user databases of a chain. Implemented by the host.
class Keystore {
 public:
  static constexpr std::string_view kTypeName = "context.Keystore";

  virtual ~Keystore() = default;
  virtual Result<reflect::Any> GetDatabase(std::string_view username,
                                           std::string_view password) = 0;
  virtual Error NewAccount(std::string_view username, std::string_view password) = 0;
};

struct Context {
  std::uint32_t QuantumID = 0;
  std::uint32_t NetworkID = 0;
  ids::ID NetID;
  ids::ID SubnetID;
  ids::ID ChainID;
  ids::NodeID NodeID;
  std::vector<std::uint8_t> PublicKey;
  ids::ID XChainID;
  ids::ID CChainID;
  ids::ID XAssetID;
  ids::ID TEVAssetID;
  std::string ChainDataDir;
  std::chrono::system_clock::time_point StartTime{};

  reflect::Any ValidatorState;
  reflect::Any Metrics;
  reflect::Any Log;
  reflect::Any SharedMemory;
  reflect::Any WarpSigner;
  reflect::Any NetworkUpgrades;
  // Borrowed from the host; null when the host offers none.
  context::Keystore* Keystore = nullptr;

  mutable std::shared_mutex Lock;

  static constexpr std::string_view kTypeName = "context.Context";
  static constexpr auto Describe() {
    return reflect::Fields(
        reflect::FieldOf<&Context::QuantumID>("QuantumID", R"(json:"quantumID")"),
        reflect::FieldOf<&Context::NetworkID>("NetworkID", R"(json:"networkID")"),
        reflect::FieldOf<&Context::NetID>("NetID", R"(json:"netID")"),
        reflect::FieldOf<&Context::SubnetID>("SubnetID", R"(json:"subnetID")"),
        reflect::FieldOf<&Context::ChainID>("ChainID", R"(json:"chainID")"),
        reflect::FieldOf<&Context::NodeID>("NodeID", R"(json:"nodeID")"),
        reflect::FieldOf<&Context::PublicKey>("PublicKey", R"(json:"publicKey")"),
        reflect::FieldOf<&Context::XChainID>("XChainID", R"(json:"xChainID")"),
        reflect::FieldOf<&Context::CChainID>("CChainID", R"(json:"cChainID")"),
        reflect::FieldOf<&Context::XAssetID>("XAssetID", R"(json:"xAssetID")"),
        reflect::FieldOf<&Context::TEVAssetID>("TEVAssetID", R"(json:"tevAssetID")"),
        reflect::FieldOf<&Context::ChainDataDir>("ChainDataDir", R"(json:"chainDataDir")"),
        reflect::FieldOf<&Context::ValidatorState>("ValidatorState"),
        reflect::FieldOf<&Context::Metrics>("Metrics"), reflect::FieldOf<&Context::Log>("Log"),
        reflect::FieldOf<&Context::SharedMemory>("SharedMemory"),
        reflect::FieldOf<&Context::WarpSigner>("WarpSigner"),
        reflect::FieldOf<&Context::NetworkUpgrades>("NetworkUpgrades"),
        reflect::FieldOf<&Context::Keystore>("Keystore"));
  }
};

}  // namespace tev::context
#pragma GCC visibility pop
