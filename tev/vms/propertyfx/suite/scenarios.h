// The scenario groups of property-fx-suite. Each group adds its scenarios to
// the program's table; main.cc fixes their order.
#pragma once

#include "tev/vms/secp256k1fx/suite/runner.h"

namespace tev::propertyfx::suite {

// Structural rules, outputs and state markers of the property records.
void AddRecordScenarios(tev::suite::ScenarioTable& table);

// Creation, initialisation and the verifications of the property Fx.
void AddFxScenarios(tev::suite::ScenarioTable& table);

}  // namespace tev::propertyfx::suite
