// SPDX-License-Identifier: MIT
// The fixed error values of the binary codecs and the codec manager.
//
// They are compared by identity. The reflection codec wraps some of them with
// detail (the kind, the field or the type involved); `errors::Is` still finds
// them through the wrapping.
#pragma once

#include "tev/errors/error.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::codec {

inline constinit const errors::Sentinel ErrMarshalNil{"can't marshal nil pointer or interface"};
inline constinit const errors::Sentinel ErrUnsupportedType{"unsupported type"};
inline constinit const errors::Sentinel ErrMaxSliceLenExceeded{"max slice length exceeded"};
inline constinit const errors::Sentinel ErrMarshalZeroLength{"can't marshal zero length value"};
inline constinit const errors::Sentinel ErrUnexportedField{"unexported field"};
inline constinit const errors::Sentinel ErrDuplicateType{"duplicate type registration"};
inline constinit const errors::Sentinel ErrDuplicatedVersion{"duplicated codec version"};
inline constinit const errors::Sentinel ErrUnknownVersion{"unknown codec version"};
inline constinit const errors::Sentinel ErrCantPackVersion{"couldn't pack codec version"};
// Reading.
inline constinit const errors::Sentinel ErrUnmarshalNil{"can't unmarshal into nil"};
inline constinit const errors::Sentinel ErrCantUnpackVersion{"couldn't unpack codec version"};
inline constinit const errors::Sentinel ErrExtraSpace{"trailing bytes after the value"};
inline constinit const errors::Sentinel ErrMaxSizeExceeded{"input longer than the maximum size"};
inline constinit const errors::Sentinel ErrUnknownTypeID{"unknown type ID"};

}  // namespace tev::codec
#pragma GCC visibility pop
