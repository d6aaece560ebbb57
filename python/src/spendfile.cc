// tevfx.Spend: spend files (format tevfx-spend/1, docs/spend-file.md), which
// carry a multi-signature spend between its holders until enough have
// signed. A Spend is immutable: sign() and combine() return new ones.
// Reading checks every signature by recovery and signing signs every item,
// so both release the GIL.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/stl.h>

#include "python/src/common.h"
#include "python/src/records.h"
#include "tev/app/finalize.h"
#include "tev/crypto/hashing/hashing.h"
#include "tev/crypto/secp256k1/private_key.h"
#include "tev/spendfile/describe.h"
#include "tev/spendfile/output_file.h"
#include "tev/spendfile/review.h"
#include "tev/spendfile/spend_file.h"

namespace tev::python {
namespace {

// A JSON object the library wrote, as a Python dict.
py::object FromJSON(const std::string& text) {
  // Every call parses the text afresh, so a caller gets a dict of its own and may change it
  // without touching the Spend. The import and the parse run Python code, so the GIL must be held
  // here.
  return py::module_::import("json").attr("loads")(text);
}

// The clock lock times are compared with: `time`, or now.
std::uint64_t ReviewTime(const py::object& time) {
  // The optional is tested, not the number in it, so a `time` of 0 is returned as 0 and only None
  // falls through to the system clock.
  if (const std::optional<std::uint64_t> at = TimeFrom(time)) return *at;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // Rounds down to a whole second: 1000.9 s gives 1000, so an output locked until 1001 does not
  // count as unlocked a fraction of a second early.
  return static_cast<std::uint64_t>(std::chrono::floor<std::chrono::seconds>(now).count());
}

using spendfile::SpendFile;

// The common path of from_json() and load(), so both apply the same checks. It takes a C++ string
// rather than a Python object, because the text is read while the GIL is released.
SpendFile ReadSpend(const std::string& text) {
  // The result must outlive the inner scope, so it is declared first with a placeholder error that
  // the assignment from Read replaces.
  Result<SpendFile> file = std::unexpected(Error());
  {
    // The GIL is taken back at the closing brace, before Take runs: turning a failure into a
    // Python exception needs it. Keep Take outside this scope.
    const py::gil_scoped_release release;
    file = spendfile::Read(text);
  }
  return Take(std::move(file));
}

std::string WriteSpend(const SpendFile& file) { return Take(spendfile::Write(file)); }

// The most bytes a spend file may have, the library's bound the tool reads
// with too (a whole number of MiB, as the docstring says it).
constexpr std::size_t kMaxSpendFileBytes = spendfile::kMaxFileBytes;
// The docstring of load() writes the bound as bytes >> 20, which drops any remainder: a bound of
// 1.5 MiB would be quoted as 1 MiB. This stops the build instead.
static_assert(kMaxSpendFileBytes % (std::size_t{1} << 20) == 0);

}  // namespace

// Registers SpendStatus before Spend, so that the signature pybind11 writes for Spend.status() can
// name the Python class. Both class names are added to `m`, and the docstrings are put together
// once, on the first call, from the library's own names and limits.
void BindSpendFile(py::module_& m) {
  // The names and bounds the docstrings quote are the library's.
  static const std::string kLoadDoc = "Reads the spend file at `path` (UTF-8, at most " +
                                      std::to_string(kMaxSpendFileBytes >> 20) +
                                      " MiB, as the tool reads it) as from_json() does.";
  static const std::string kFxDoc = FxChoices() + ".";
  static const std::string kReviewDoc =
      "Where the spend stands, as a dict with the members of `tevfx spend show --json`'s "
      "\"status\" (docs/json-output.md): per item the verified, missing and invalid signers, "
      "and \"next\" (refuse, sign, combine, wait or finalize) with lock times compared with "
      "`time` (" +
      TimeRange() + "; None: now).";
  static const std::string kFinalizeDoc =
      "(input or operation, credential) per item, the signatures in signature-index order, "
      "each item verified by its extension, bootstrapped, at `time` (" +
      TimeRange() +
      "; None: now), as `tevfx spend finalize` does: SpendIncomplete names every missing "
      "signer, Timelocked an output locked until later, and the first item that does not "
      "verify raises its error. Releases the GIL.";
  static const std::string kCreateDoc =
      "A new spend without signatures of the transaction `tx` for the extension `fx` (" +
      FxChoices() +
      "): one item per entry of `spends`, an output (a transfer or burn) or (mint output, mint "
      "operation). The signature indices are the first `threshold` owner positions among "
      "`signers` (else SpendTooFewSigners).";
  // No constructor is bound and the fields are read-only: Python code gets these objects from
  // Spend.status() and cannot alter them.
  py::class_<spendfile::ItemStatus>(m, "SpendStatus", py::is_final(),
                                    "What one item of a spend holds and lacks.")
      .def_readonly("threshold", &spendfile::ItemStatus::threshold,
                    "How many signatures the item needs.")
      .def_readonly("signers", &spendfile::ItemStatus::signers,
                    "The chosen signers, in signature-index order.")
      .def_readonly("present", &spendfile::ItemStatus::present,
                    "The chosen signers whose signatures are present, in the same order.")
      .def_readonly("missing", &spendfile::ItemStatus::missing,
                    "The chosen signers whose signatures are missing, in the same order.")
      .def("__repr__", [](const spendfile::ItemStatus& st) {
        // With one signature present and a threshold of 2 this reads "<SpendStatus 1 of 2
        // signatures>".
        return "<SpendStatus " + std::to_string(st.present.size()) + " of " +
               std::to_string(st.threshold) + " signatures>";
      });

  // There is no __init__: a Spend comes from create(), from_json() or load(), or from sign() and
  // combine() on another one. The methods below take the file by const reference and the
  // properties have no setters, which is what keeps a Spend immutable; a new method should keep to
  // this, since sign() and finalize() read the file without the GIL.
  py::class_<SpendFile>(m, "Spend", py::is_final(), R"(
A spend file (format tevfx-spend/1): the extension, the unsigned
transaction's bytes and, per thing it spends, the output, the input or
operation with its signature indices and the signatures collected so far.
Immutable: sign() and combine() return new spends. Read strictly: every
signature must recover to the signer it is filed under.)")
      .def_static(
          "create",
          [](std::string_view fx, const py::bytes& tx, const py::sequence& spends,
             const std::vector<ids::ShortID>& signers) {
            std::vector<spendfile::Spending> list;
            list.reserve(spends.size());
            for (py::handle entry : spends) {
              // Only a tuple counts as a mint's pair. A two-element list goes to the other branch,
              // where RecordAny raises TypeError because a list is not a record.
              if (py::isinstance<py::tuple>(entry)) {
                const auto pair = py::reinterpret_borrow<py::tuple>(entry);
                // Checked before the two accesses below, so a tuple of any other length gets this
                // message rather than an index error or a silently ignored third element.
                if (pair.size() != 2) throw py::type_error("a mint is (mint output, operation)");
                list.push_back({.utxo = RecordAny(pair[0]), .operation = RecordAny(pair[1])});
              } else {
                // The empty operation is what tells Create that the output itself is spent, by a
                // transfer or a burn, and not used for a mint.
                list.push_back({.utxo = RecordAny(entry), .operation = {}});
              }
            }
            return Take(spendfile::Create(FxFrom(fx), View(tx), list, signers));
          },
          py::arg("fx"), py::arg("tx"), py::arg("spends"), py::arg("signers"), kCreateDoc.c_str())
      .def_static(
          "from_json", [](const std::string& text) { return ReadSpend(text); }, py::arg("text"),
          "The spend of a document to_json() writes, checked (SpendUnknownFormat, "
          "SpendSignatureMismatch, ...). Releases the GIL.")
      .def_static(
          "load",
          [](const py::object& path) {
            // At most the tool's bound: one byte more tells a larger file.
            const std::string where = FsPath(path);
            // Opening through Python gives callers its usual exceptions, such as
            // FileNotFoundError. Binary mode leaves the bytes as they are on disk, so the limit
            // below counts bytes, not characters.
            const py::object file =
                py::module_::import("builtins").attr("open")(py::bytes(where), "rb");
            py::object bytes;
            try {
              // Asking for one byte over the limit bounds the memory used however large the file
              // is, and still tells a file of exactly the limit, which is accepted, from a longer
              // one.
              bytes = file.attr("read")(kMaxSpendFileBytes + 1);
            } catch (...) {
              // Closes the file at once when the read fails, rather than whenever the object is
              // collected, then lets the read's own exception go on.
              file.attr("close")();
              throw;
            }
            file.attr("close")();
            const std::string text = bytes.cast<std::string>();
            if (text.size() > kMaxSpendFileBytes) {
              Raise(errors::New("spend file larger than " + std::to_string(kMaxSpendFileBytes) +
                                " bytes"));
            }
            // The decoded string is thrown away; only success or failure matters, and the original
            // bytes are what gets parsed. A failed decode returns null, which makes `decoded` an
            // empty object.
            const auto decoded = py::reinterpret_steal<py::object>(
                PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict"));
            if (!decoded) {
              // The failed decode left a UnicodeDecodeError pending; it is dropped so that the
              // library's error raised next is the only one.
              PyErr_Clear();
              Raise(errors::New("the spend file is not UTF-8 text"));
            }
            return ReadSpend(text);
          },
          py::arg("path"), kLoadDoc.c_str())
      .def("to_json", &WriteSpend,
           "The document: JSON, keys sorted, two-space indentation, a final line break.")
      .def(
          "save",
          [](const SpendFile& file, const py::object& path, bool force) {
            const std::string where = FsPath(path);
            // Serialised before the path is touched: if writing the document fails, the exception
            // leaves an existing file as it was.
            const std::string text = WriteSpend(file);
            // `spend` points at the file being saved, which lets WriteOutput compare it with a
            // spend already at the path; the pointer is needed only for this call.
            const spendfile::OutputRules rules{.protect = {}, .spend = &file, .force = force};
            Check(spendfile::WriteOutput(where, text, rules));
          },
          py::arg("path"), py::arg("force") = false,
          "Writes to_json() to `path` as the tool's --out does: a FIFO or device is written, a "
          "link followed, a regular file replaced atomically; a key file is never replaced, nor "
          "(unless `force`) a spend file of another transaction or with signatures this one "
          "lacks.")
      .def_property_readonly(
          "fx", [](const SpendFile& f) { return std::string(spendfile::FxText(f.fx)); },
          kFxDoc.c_str())
      .def_property_readonly(
          "tx", [](const SpendFile& f) { return ToBytes(f.tx); },
          "The unsigned transaction's bytes.")
      .def_property_readonly(
          "tx_hash", [](const SpendFile& f) { return ToBytes(hashing::ComputeHash256(f.tx)); },
          "SHA-256 of the transaction's bytes: what every signature signs.")
      .def(
          "description",
          [](const SpendFile& f) {
            return FromJSON(spendfile::DescriptionJSON(spendfile::Describe(f)));
          },
          "What a holder signs, as a dict with the members of `tevfx spend show --json`'s "
          "\"description\" (docs/json-output.md): per item the kind, amount, owners with "
          "threshold and lock time (and its UTC date), a mint's new outputs; the totals per "
          "kind; the transaction's size, hash and fingerprint.")
      .def(
          "review",
          [](const SpendFile& f, const py::object& time) {
            return FromJSON(spendfile::ReviewJSON(spendfile::ReviewFile(f, ReviewTime(time))));
          },
          py::arg("time") = py::none(), kReviewDoc.c_str())
      .def_static(
          "show",
          [](std::string_view text, const py::object& time) {
            auto reviewed = spendfile::ReadForReview(text, ReviewTime(time));
            const spendfile::Reviewed& r = Take(std::move(reviewed));
            py::dict out;
            // Both halves come from the same reading `r`, so the description and the status speak
            // of one document even when its signatures do not check.
            out["description"] = FromJSON(spendfile::DescriptionJSON(spendfile::Describe(r.file)));
            out["status"] = FromJSON(spendfile::ReviewJSON(r.review));
            return out;
          },
          py::arg("text"), py::arg("time") = py::none(),
          "`tevfx spend show --json` of a document: {\"description\": ..., \"status\": ...}. "
          "Unlike from_json() it reads a file whose signatures or records are inconsistent, "
          "and reports them (\"next\": \"refuse\"); a document that does not read at all "
          "raises.")
      .def_property_readonly(
          "items",
          [](const SpendFile& f) {
            py::list items;
            for (const spendfile::Item& item : f.items) {
              py::dict signatures;
              for (const auto& [signer, sig] : item.signatures) {
                // The signer's Python object is the key, so it has to be hashable. The dict is new
                // on each access, and changing it does not add or remove a signature of the Spend.
                signatures[py::cast(signer)] = ToBytes(sig);
              }
              // RecordObject copies, so the tuples stay valid after the Spend they came from is
              // gone.
              items.append(
                  py::make_tuple(RecordObject(item.utxo), RecordObject(item.input), signatures));
            }
            return items;
          },
          "(output, input or operation, {signer Address: signature}) per item.")
      .def(
          "sign",
          [](const SpendFile& f, const secp256k1::PrivateKey& key) {
            Result<spendfile::Signed> signed_file = std::unexpected(Error());
            {
              const py::gil_scoped_release release;
              signed_file = spendfile::Sign(f, key);
            }
            // Only the file of the result is handed on, by value, as a new Spend; `f` keeps the
            // signatures it had.
            return Take(std::move(signed_file)).file;
          },
          py::arg("key"),
          "The spend with `key`'s signature added to every item it is a chosen signer of "
          "(else SpendNotASigner). Releases the GIL.")
      .def(
          "combine",
          [](const SpendFile& a, const SpendFile& b) { return Take(spendfile::Merge(a, b)); },
          py::arg("other"),
          "The signatures of both copies of one spend (else SpendConflict); a signer in both "
          "keeps this copy's signature.")
      .def("status", &spendfile::Status,
           "A SpendStatus per item: the threshold, the chosen signers, those present and those "
           "missing.")
      .def(
          "finalize",
          [](const SpendFile& f, const py::object& time) {
            // Converted before the GIL is released, because this reads a Python object. None stays
            // an empty optional here, unlike in review(), which replaces it with the current time
            // itself.
            const std::optional<std::uint64_t> at = TimeFrom(time);
            Result<std::vector<spendfile::Finalized>> done = std::unexpected(Error());
            {
              const py::gil_scoped_release release;
              done = app::FinalizeAndVerify(f, at);
            }
            py::list out;
            // Take raises if any item failed, so the caller gets either the complete list or an
            // exception, never the items that happened to verify first.
            for (const spendfile::Finalized& item : Take(std::move(done))) {
              out.append(py::make_tuple(RecordObject(item.input), RecordObject(item.credential)));
            }
            return out;
          },
          py::arg("time") = py::none(), kFinalizeDoc.c_str())
      .def("__eq__",
           [](const SpendFile& a, const py::object& b) -> py::object {
             // NotImplemented lets Python try the other operand and then fall back to identity, so
             // comparing a Spend with an int gives False instead of an error.
             if (!py::isinstance<SpendFile>(b))
               return py::reinterpret_borrow<py::object>(Py_NotImplemented);
             // Equality is that of the written documents, signatures included: two copies of one
             // transaction signed by different holders are unequal. As __eq__ is defined without
             // __hash__, pybind11 makes the class unhashable, so a Spend cannot be a dict key or a
             // set member.
             return py::bool_(WriteSpend(a) == WriteSpend(b.cast<const SpendFile&>()));
           })
      .def("__repr__", [](const SpendFile& f) {
        std::size_t signatures = 0;
        // Counts signatures, not signers: one holder who has signed both items of a spend adds 2.
        for (const spendfile::Item& item : f.items) signatures += item.signatures.size();
        return "<Spend " + std::string(spendfile::FxText(f.fx)) + " of " +
               std::to_string(f.items.size()) + " items, " + std::to_string(signatures) +
               " signatures>";
      });
}

}  // namespace tev::python
