#pragma once
// Writer of the .NET Remoting binary format [MS-NRBF], record by record. The
// caller lays the stream out in the standard's order (header, library, class
// record, its member values, the objects they refer to, message end) and picks
// the ids; bytes() is the finished stream.
//
//   NrbfWriter w;
//   w.header(1);
//   w.library(2, "Game, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null");
//   w.classWithMembersAndTypes(1, "Save", {{"values", int32ArrayType()}}, 2);
//   w.memberReference(3);
//   w.arrayOfInt32(3, {1, 2});
//   w.messageEnd();
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/save/NrbfGraph.h"

namespace tr {

class NrbfWriter {
  public:
    struct Member {
        std::string name;
        NrbfGraph::TypeInfo type;
    };
    static NrbfGraph::TypeInfo int32ArrayType();
    static NrbfGraph::TypeInfo int32Type();

    void header(int32_t rootId, int32_t headerId = -1);
    void library(int32_t libraryId, std::string_view name);
    // The class record only; its member values follow with the calls below.
    void classWithMembersAndTypes(int32_t objectId, std::string_view className,
                                  const std::vector<Member>& members, int32_t libraryId);
    // Member values.
    void memberReference(int32_t objectId);
    void objectNull();
    void int32(int32_t v); // the raw value of a member typed Int32
    // A single-dimension Int32 array (ArraySinglePrimitive).
    void arrayOfInt32(int32_t objectId, const std::vector<int32_t>& values);
    void messageEnd();

    const std::string& bytes() const { return out_; }

  private:
    void u8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
    void i32(int32_t v);
    void lpString(std::string_view s);

    std::string out_;
};

} // namespace tr
