// The scenario groups of secp-fx-suite. Each group adds its scenarios to the
// program's table; main.cc fixes their order.
#pragma once

#include "tev/vms/secp256k1fx/suite/runner.h"

namespace tev::secp256k1fx::suite {

// Structural rules of the ownership and value records.
void AddRecordScenarios(tev::suite::ScenarioTable& table);

// Creation, initialisation and verification by the Fx.
void AddFxScenarios(tev::suite::ScenarioTable& table);

// Binary and JSON forms of the records against fixed vectors.
void AddSerializationScenarios(tev::suite::ScenarioTable& table);

// Adding and looking up keys, Match, Spend and the key listing of the Keychain.
void AddKeychainScenarios(tev::suite::ScenarioTable& table);

}  // namespace tev::secp256k1fx::suite
