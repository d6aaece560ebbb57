// The subcommands of the tevfx tool. Each command file adds its command to
// the app and binds its options (`Add...Command`, command_line.h); its run is
// a function of the parsed options that prints its result on standard output
// and its errors on standard error, and returns the exit status (status.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/tevfx/command_line.h"
#include "tools/tevfx/key_forms.h"
#include "tools/tevfx/key_options.h"
#include "tools/tevfx/records.h"
#include "tools/tevfx/signing_key.h"

namespace tev::tevfx {

// The commands, each adding itself (and its subcommands) to `app`.
void AddKeyCommand(CLI::App& app, CommandLine& line);
void AddAddressCommand(CLI::App& app, CommandLine& line);
void AddDecodeCommand(CLI::App& app, CommandLine& line);
void AddEncodeCommand(CLI::App& app, CommandLine& line);
void AddOutputCommand(CLI::App& app, CommandLine& line);
void AddSignCommand(CLI::App& app, CommandLine& line);
void AddVerifyCommand(CLI::App& app, CommandLine& line);
void AddVerifyBatchCommand(CLI::App& app, CommandLine& line);
void AddSpendCommand(CLI::App& app, CommandLine& line);
void AddAgentCommand(CLI::App& app, CommandLine& line);

// `key new`: a new key from the operating system's secure source.
struct KeyNewOptions {
  std::optional<std::string> out;  // the key file to create; none: no file
  NewKeyFileOptions file;
  bool print_secret = false;
  FormOptions forms;
};
int RunKeyNew(const KeyNewOptions& options, const Output& output);

// `key import`: an existing secret key (from the terminal or standard input)
// into a new key file.
struct KeyImportOptions {
  std::string out;
  NewKeyFileOptions file;
  FormOptions forms;
};
int RunKeyImport(const KeyImportOptions& options, const Output& output);

// `key passwd`: a key file sealed again under a new passphrase (a plain one
// encrypted), replaced atomically.
struct KeyPasswdOptions {
  std::string file;
  KeyFileOptions current;
  std::string new_passphrase_file;  // empty: ask twice on the terminal
  keystore::KDFParams params = keystore::kInteractiveParams;
};
int RunKeyPasswd(const KeyPasswdOptions& options, const Output& output);

// `key show`: the public forms of a stored key.
struct KeyShowOptions {
  std::string file;  // "-": standard input
  bool allow_insecure = false;
  FormOptions forms;
  TokenOptions token;  // or a key in a token
};
int RunKeyShow(const KeyShowOptions& options, const Output& output);

// `address`: an address text decoded to its parts.
struct AddressOptions {
  std::string text;
};
int RunAddress(const AddressOptions& options, const Output& output);

// `decode`: record bytes as JSON.
struct DecodeOptions {
  FxName fx = FxName::kSecp256k1;
  std::string kind;   // empty: a value of any kind
  std::string bytes;  // hex, or "-" to read hex from standard input
};
int RunDecode(const DecodeOptions& options, const Output& output);

// `encode`: a record's JSON form as bytes.
struct EncodeOptions {
  FxName fx = FxName::kSecp256k1;
  std::string kind;        // empty: the JSON is an envelope of a value of any kind
  std::string json;        // the JSON text, or "-" to read it from standard input
  bool unchecked = false;  // write a record that fails its structural check
};
int RunEncode(const EncodeOptions& options, const Output& output);

// `sign`: a recoverable signature of SHA-256 of some bytes.
struct SignOptions {
  std::string key;                  // key file; "-": standard input
  KeyFileOptions key_file;          // its passphrase and permission options
  std::optional<std::string> hex;   // the bytes as hex
  std::optional<std::string> file;  // or a file holding them; "-": standard input
  bool credential = false;          // also as a one-signature credential
  FxName fx = FxName::kSecp256k1;   // whose credential
  TokenOptions token;               // or a key in a token
  std::string agent;                // the signing agent's socket; empty: see agent_socket.h
  std::string signer;               // with an agent: the signer's address
};
int RunSign(const SignOptions& options, const Output& output);

// `verify`: does a spend verify?
struct VerifyOptions {
  FxName fx = FxName::kSecp256k1;
  std::string tx;  // the unsigned transaction's bytes, hex
  std::string input;
  std::string credential;
  std::string utxo;
  // Or files: the transaction's raw bytes, the records' hex.
  std::optional<std::string> tx_file;
  std::optional<std::string> input_file;
  std::optional<std::string> credential_file;
  std::optional<std::string> utxo_file;
  std::optional<std::uint64_t> time;  // Unix seconds; none: now
};
int RunVerify(const VerifyOptions& options, const Output& output);

// `spend new`: a spend file for outputs and their chosen signers.
struct SpendNewOptions {
  FxName fx = FxName::kSecp256k1;
  std::optional<std::string> tx;        // the transaction's bytes, hex
  std::optional<std::string> tx_file;   // or a file holding them
  std::vector<std::string> utxos;       // records: hex of a value of any kind, or its JSON
  std::vector<std::string> operations;  // the mint operations, in the order of the mint outputs
  std::vector<std::string> signers;     // addresses
  std::optional<std::uint64_t> amount;  // the total the transfers must spend
  std::string out;                      // empty: standard output
  bool force = false;                   // --out may replace a spend it would lose
};
int RunSpendNew(const SpendNewOptions& options, const Output& output);

// `spend show`: what the spend spends, each item's signatures and the next step.
struct SpendShowOptions {
  std::string file;
  std::optional<std::uint64_t> time;  // the clock lock times are compared with; none: now
};
int RunSpendShow(const SpendShowOptions& options, const Output& output);

// `spend sign`: a key's signature added to every item it is a signer of.
struct SpendSignOptions {
  std::string key;  // key file
  KeyFileOptions key_file;
  TokenOptions token;  // or a key in a token
  std::string file;    // spend file; "-": standard input
  std::string out;     // empty: standard output
  bool yes = false;    // no confirmation on the terminal
  bool force = false;
  std::string agent;  // the signing agent's socket; empty: see agent_socket.h
};
int RunSpendSign(const SpendSignOptions& options, const Output& output);

// `spend combine`: the signatures of several copies of one spend in one file.
struct SpendCombineOptions {
  std::vector<std::string> files;
  std::string out;
  bool force = false;
};
int RunSpendCombine(const SpendCombineOptions& options, const Output& output);

// `spend finalize`: the records of a fully signed spend, verified.
struct SpendFinalizeOptions {
  std::string file;
  std::optional<std::uint64_t> time;  // Unix seconds; none: now
};
int RunSpendFinalize(const SpendFinalizeOptions& options, const Output& output);

}  // namespace tev::tevfx
