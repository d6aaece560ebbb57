// The records of both extensions as Python objects, and the codecs that
// write and read them.
//
// Each record class wraps the library's record. Records are immutable from
// Python (their fields are set by keyword when they are made), so a
// verification may read them without the GIL while other threads run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "python/src/common.h"
#include "tev/app/hosted.h"
#include "tev/reflect/any.h"

namespace tev::python {

using app::BytesTx;
using app::Extension;
using app::FxName;
using app::kCodecVersion;

// The extension `name` names (one of `spendfile::kFxNames`); raises
// ValueError for any other.
FxName FxFrom(std::string_view name);

// The names `FxFrom` takes, quoted, as the docstrings and errors write them:
// "\"secp256k1\" or \"property\"", from the library's list.
std::string FxChoices();

// A time argument: an int of Unix seconds up to `app::kMaxTime`, or None for
// the system time; raises TypeError or ValueError for anything else.
std::optional<std::uint64_t> TimeFrom(const py::object& time);

// What `TimeFrom` takes, as the docstrings write it: "Unix seconds, 0 to
// <app::kMaxTime>".
std::string TimeRange();

// The record `object` is, borrowed as a value of any kind (valid while the
// object lives); nothing for None. Raises TypeError for any other object.
reflect::Any RecordAny(py::handle object);

// The extension whose codec writes and reads the records of `name`, made on
// first use and kept for the life of the process.
const Extension& RecordCodec(FxName name);

// A new Python record holding a copy of the record `value` refers to.
// Raises TypeError for a value that is no record of the module.
py::object RecordObject(const reflect::Any& value);

}  // namespace tev::python
