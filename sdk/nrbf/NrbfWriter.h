// NrbfWriter: writes one value as a complete MS-NRBF binary object stream (header record, the
// value's records, end record), laid out the way the peers' runtime formatter lays it out.
//
// Limits: the value kinds of NrbfTypes.h only. Object ids follow the formatter's numbering: the
// root object is 1, the class's library 2, then each string member in order. Equal strings are
// written as separate string records, never as references. Strings are written as UTF-8, with
// ill-formed sequences replaced (see Utf8.h).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/Result.h"
#include "sdk/nrbf/NrbfTypes.h"

namespace varn::nrbf {

class NrbfWriter {
  public:
    // A boxed Int32: a system class record "System.Int32" with its one member "m_value".
    static std::vector<std::uint8_t> WriteInt32(std::int32_t value);
    // A boxed Boolean: a system class record "System.Boolean" with its one member "m_value".
    static std::vector<std::uint8_t> WriteBoolean(bool value);
    // A string: one string record.
    static std::vector<std::uint8_t> WriteString(std::string_view value);
    // An instance of `spec`: library record, class record with member names and types, then the
    // member values. Fails when `values` does not fit the class description's members (count or kind).
    static Result<std::vector<std::uint8_t>> WriteObject(const ClassSpec& spec,
                                                         std::span<const MemberValue> values);
};

}  // namespace varn::nrbf
