// The headers a host includes to verify, build spends and use the codec do
// not bring in the JSON library (the records' JSON forms are written in the
// library's sources). A build-time check: this file does not compile when one
// of them includes <nlohmann/json.hpp>, directly or not.
#include "tev/codec/linearcodec/linear_codec.h"
#include "tev/codec/manager.h"
#include "tev/vms/secp256k1fx/credential.h"
#include "tev/vms/secp256k1fx/extension.h"
#include "tev/vms/secp256k1fx/fx.h"
#include "tev/vms/secp256k1fx/keychain.h"
#include "tev/vms/secp256k1fx/transfer_input.h"
#include "tev/vms/secp256k1fx/transfer_output.h"
#include "tev/vms/secp256k1fx/vm.h"

#ifdef INCLUDE_NLOHMANN_JSON_HPP_
#error "a host header includes <nlohmann/json.hpp>"
#endif
