/*
 * Builds a serialized stream by appending to one byte string, so the order of the calls is the
 * order of the bytes. Record methods write their type byte first and then their fields through the
 * same small helpers for bytes, integers and strings. Nothing is checked or patched afterwards:
 * ids, references and member values must already agree when the calls are made.
 */
#include "engine/save/NrbfWriter.h"

namespace tr {

NrbfGraph::TypeInfo NrbfWriter::int32ArrayType() {
    NrbfGraph::TypeInfo t;
    t.binary = NrbfBinaryType::PrimitiveArray;
    t.primitive = NrbfPrimitive::Int32;
    return t;
}

NrbfGraph::TypeInfo NrbfWriter::int32Type() {
    NrbfGraph::TypeInfo t;
    t.binary = NrbfBinaryType::Primitive;
    t.primitive = NrbfPrimitive::Int32;
    return t;
}

// Shifting an unsigned copy gives little-endian bytes on any host; -1 becomes FF FF FF FF.
void NrbfWriter::i32(int32_t v) {
    auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        u8(static_cast<uint8_t>(u >> (8 * i)));
}

void NrbfWriter::lpString(std::string_view s) {
    // Seven bits per byte, lowest group first; the high bit says more follow.
    auto len = static_cast<uint32_t>(s.size());
    // The body runs at least once, so an empty string still gets its length byte, 0. A length of
    // 300 gives AC 02: the low seven bits 2C with the high bit set, then 2.
    do {
        uint8_t b = len & 0x7F;
        len >>= 7;
        u8(len ? (b | 0x80) : b);
    } while (len);
    out_.append(s);
}

void NrbfWriter::header(int32_t rootId, int32_t headerId) {
    u8(static_cast<uint8_t>(NrbfRecord::SerializedStreamHeader));
    i32(rootId);
    i32(headerId);
    i32(1); // major version
    i32(0); // minor version
}

void NrbfWriter::library(int32_t libraryId, std::string_view name) {
    u8(static_cast<uint8_t>(NrbfRecord::BinaryLibrary));
    i32(libraryId);
    lpString(name);
}

void NrbfWriter::classWithMembersAndTypes(int32_t objectId, std::string_view className,
                                          const std::vector<Member>& members, int32_t libraryId) {
    u8(static_cast<uint8_t>(NrbfRecord::ClassWithMembersAndTypes));
    i32(objectId);
    lpString(className);
    i32(static_cast<int32_t>(members.size()));
    for (auto& m : members)
        lpString(m.name);
    // Names, type bytes and extra type details are three separate runs over the members, not one
    // group per member.
    for (auto& m : members)
        u8(static_cast<uint8_t>(m.type.binary));
    for (auto& m : members) {
        switch (m.type.binary) {
        case NrbfBinaryType::Primitive:
        case NrbfBinaryType::PrimitiveArray:
            u8(static_cast<uint8_t>(m.type.primitive));
            break;
        case NrbfBinaryType::SystemClass:
            lpString(m.type.className);
            break;
        case NrbfBinaryType::Class:
            lpString(m.type.className);
            i32(m.type.libraryId);
            break;
        default:
            break;
        }
    }
    i32(libraryId);
}

void NrbfWriter::memberReference(int32_t objectId) {
    u8(static_cast<uint8_t>(NrbfRecord::MemberReference));
    i32(objectId);
}

void NrbfWriter::objectNull() { u8(static_cast<uint8_t>(NrbfRecord::ObjectNull)); }

// No record byte goes in front, because the class record has already declared the member's type.
void NrbfWriter::int32(int32_t v) { i32(v); }

void NrbfWriter::arrayOfInt32(int32_t objectId, const std::vector<int32_t>& values) {
    u8(static_cast<uint8_t>(NrbfRecord::ArraySinglePrimitive));
    i32(objectId);
    i32(static_cast<int32_t>(values.size()));
    u8(static_cast<uint8_t>(NrbfPrimitive::Int32));
    for (int32_t v : values)
        i32(v);
}

void NrbfWriter::messageEnd() { u8(static_cast<uint8_t>(NrbfRecord::MessageEnd)); }

} // namespace tr
