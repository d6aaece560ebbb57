// Reading the JSON forms of the property records.
#include "tev/vms/propertyfx/burn_operation.h"
#include "tev/vms/propertyfx/credential.h"
#include "tev/vms/propertyfx/mint_operation.h"
#include "tev/vms/propertyfx/mint_output.h"
#include "tev/vms/propertyfx/owned_output.h"
#include "tev/vms/secp256k1fx/json_reading.h"

namespace tev::propertyfx {

namespace json_reading = secp256k1fx::json_reading;

// The cast hands ReadOwners the base part of this record, so the parsed fields land directly in
// it. The JSON is therefore that of the bare owners, with no level of nesting for the output.
Error MintOutput::UnmarshalJSON(std::string_view text) {
  return json_reading::ReadWhole(text, static_cast<secp256k1fx::OutputOwners&>(*this),
                                 json_reading::ReadOwners);
}

Error OwnedOutput::UnmarshalJSON(std::string_view text) {
  return json_reading::ReadWhole(text, static_cast<secp256k1fx::OutputOwners&>(*this),
                                 json_reading::ReadOwners);
}

Error Credential::UnmarshalJSON(std::string_view text) {
  return json_reading::ReadWhole(text, static_cast<secp256k1fx::Credential&>(*this),
                                 json_reading::ReadCredential);
}

// A burn operation reads as its Input base, so its JSON is just the signature indices.
Error BurnOperation::UnmarshalJSON(std::string_view text) {
  return json_reading::ReadWhole(text, static_cast<secp256k1fx::Input&>(*this),
                                 json_reading::ReadInput);
}

Error MintOperation::UnmarshalJSON(std::string_view text) {
  // The three members are read into a local record that is moved to the target only at the end. If
  // ownedOutput is refused, an already parsed mintInput does not reach the caller's record.
  return json_reading::ReadWhole(
      text, *this, [](std::string_view raw, std::string_view path, MintOperation& out) -> Error {
        auto object =
            json_reading::Object::Read(raw, path, {"mintInput", "mintOutput", "ownedOutput"});
        if (!object) return object.error();
        MintOperation read;
        // Path carries the member's place into the nested reader, so an error can name, for
        // example, ownedOutput.threshold.
        if (Error err = json_reading::ReadInput(object->Value("mintInput"),
                                                object->Path("mintInput"), read.MintInput)) {
          return err;
        }
        // Both outputs derive from OutputOwners, so ReadOwners fills them without going through
        // their own UnmarshalJSON.
        if (Error err = json_reading::ReadOwners(object->Value("mintOutput"),
                                                 object->Path("mintOutput"), read.MintOutput)) {
          return err;
        }
        if (Error err = json_reading::ReadOwners(object->Value("ownedOutput"),
                                                 object->Path("ownedOutput"), read.OwnedOutput)) {
          return err;
        }
        out = std::move(read);
        return {};
      });
}

}  // namespace tev::propertyfx
