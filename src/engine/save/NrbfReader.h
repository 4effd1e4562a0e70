#pragma once
// Reader of the .NET Remoting binary format [MS-NRBF]: one stream, from the
// serialization header to the message-end record, into an NrbfGraph.
//
// Every record type that can appear in a serialized object graph is parsed:
// the header, libraries, the five class records, strings, the four array
// records, typed primitives, references and the three null records. Method call
// and return records and unknown record types are rejected with an error.
//
// Safety: the reader never reads past the end of its input; a length or a count
// larger than the bytes that remain is an error before anything is allocated;
// nesting is limited to kMaxDepth objects and the arrays of a stream to
// kMaxElements elements in all; records of one class share its layout; ids,
// library ids and references are checked. Bytes after the message-end record are ignored, as other
// readers do. Library names and object ids are taken as they come: any writer's are read.
#include <string>
#include <string_view>

#include "engine/save/NrbfGraph.h"

namespace tr {

class NrbfReader {
  public:
    static constexpr int kMaxDepth = 64;
    static constexpr size_t kMaxElements = 1 << 18;

    // Parses `bytes` into `out` (replacing its contents). False when the stream
    // is malformed; error() then says what and at which byte.
    bool read(std::string_view bytes, NrbfGraph& out);
    const std::string& error() const { return error_; }

  private:
    std::string error_;
};

} // namespace tr
