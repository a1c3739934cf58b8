// NrbfReader: reads one MS-NRBF binary object stream back into a value, accepting only what
// NrbfWriter writes and what the peers' formatter writes for the same values.
//
// A general formatter reader would build any type the stream names; this one refuses everything
// but a boxed Int32, a boxed Boolean, a string, and instances of the classes it is given (matched
// by library name, class name, member names and member types, in order). A string member may be
// a string record, a null record, or a reference to a string record earlier in the stream.
// Every length and count is checked against the bytes that remain before anything is allocated,
// so hostile input costs at most its own size. Trailing bytes after the end record are refused.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/Result.h"
#include "sdk/nrbf/NrbfTypes.h"

namespace varn::nrbf {

class NrbfReader {
  public:
    explicit NrbfReader(std::vector<ClassSpec> classes = {});

    // The value of a complete stream; errors carry an ErrorCode and say what was wrong where.
    Result<RootValue> Read(std::span<const std::uint8_t> bytes) const;

  private:
    std::vector<ClassSpec> _classes;
};

}  // namespace varn::nrbf
