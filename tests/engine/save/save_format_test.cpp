// The binary object-graph format of the save file: writer layout, round trips,
// streams of other writers, and malformed streams.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "engine/save/NrbfReader.h"
#include "engine/save/NrbfWriter.h"

namespace {

using tr::NrbfGraph;
using tr::NrbfReader;
using tr::NrbfWriter;

// Builds streams byte by byte, for layouts our writer does not produce.
struct Bytes {
    // Each method appends here and returns the object itself, so a whole stream can be written as
    // one chain in stream order.
    std::string s;
    Bytes& u8(int v) {
        s.push_back(static_cast<char>(v));
        return *this;
    }
    // Writes the low byte first, so -5 becomes FB FF FF FF. The cast to unsigned keeps the shift
    // well defined for negative values.
    Bytes& i32(int32_t v) {
        for (int i = 0; i < 4; ++i)
            u8(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
        return *this;
    }
    // Lengths are stored in groups of seven bits, so one byte is enough only up to 127; a longer
    // string would need a continuation byte.
    Bytes& str(const std::string& t) {
        u8(static_cast<int>(t.size())); // short strings only
        s += t;
        return *this;
    }
    // Record 0 opens the stream: the id of the root object, -1, then the major and minor version,
    // 1 and 0.
    Bytes& header(int32_t root) { return u8(0).i32(root).i32(-1).i32(1).i32(0); }
    // Record 12 ties an id to a library name, and class records refer to the library by that id.
    Bytes& library(int32_t id, const std::string& name) { return u8(12).i32(id).str(name); }
    // Class record of the save layout: one member "lastLvlN", a primitive Int32 array.
    Bytes& saveClass(int32_t id, int32_t lib) {
        // Record 5 gives the id, class name, member count and member names, then a kind per member
        // (7, primitive array), the extra type detail (8, Int32) and the library id. The member's
        // value is not included: the caller must append it next.
        return u8(5).i32(id).str("DATA+PlayerSave").i32(1).str("lastLvlN").u8(7).u8(8).i32(lib);
    }
    // Record 15 states the element type once, so the elements follow as bare four-byte numbers
    // with no tag of their own.
    Bytes& intArray(int32_t id, const std::vector<int32_t>& v) {
        u8(15).i32(id).i32(static_cast<int32_t>(v.size())).u8(8);
        for (int32_t x : v)
            i32(x);
        return *this;
    }
};

const std::string kLib = "Trailrig.Test, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null";

// A null pointer writes the member as null, which differs from a pointer to an empty vector: that
// gives a real array of length 0.
std::string writeSave(const std::vector<int32_t>* values) {
    NrbfWriter w;
    w.header(1);
    // The library has to come before the class that names its id; a class with an unknown library
    // is refused on reading.
    w.library(2, kLib);
    w.classWithMembersAndTypes(1, "DATA+PlayerSave", {{"lastLvlN", NrbfWriter::int32ArrayType()}},
                               2);
    if (values) {
        // The reference comes before the array it names, so a reader has to accept ids that it has
        // not met yet.
        w.memberReference(3);
        w.arrayOfInt32(3, *values);
    } else {
        w.objectNull();
    }
    w.messageEnd();
    return w.bytes();
}

// The save record's array as the reader sees it; fails the test when absent.
std::vector<int32_t> readSave(const std::string& bytes) {
    NrbfReader r;
    NrbfGraph g;
    EXPECT_TRUE(r.read(bytes, g)) << r.error();
    const NrbfGraph::Class* root = g.rootClass();
    if (!root) {
        ADD_FAILURE() << "no root class";
        return {};
    }
    EXPECT_EQ(root->name(), "DATA+PlayerSave");
    const NrbfGraph::Value* m = root->member("lastLvlN");
    if (!m) {
        ADD_FAILURE() << "no lastLvlN member";
        return {};
    }
    // deref has to serve both ways of storing the member, a reference to an array elsewhere and an
    // array written in the member's place.
    const NrbfGraph::Array* a = g.deref<NrbfGraph::Array>(*m);
    if (!a) {
        ADD_FAILURE() << "lastLvlN is not an array";
        return {};
    }
    auto v = NrbfGraph::int32Elements(*a);
    // Needed beside the fallback below: an array of the wrong shape would otherwise come back as
    // an empty list and pass for a valid empty save.
    EXPECT_TRUE(v.has_value());
    return v.value_or(std::vector<int32_t>{});
}

TEST(SaveFormat, WriterLaysOutTheStreamAsTheUsualWriterDoes) {
    std::vector<int32_t> v{2, 0, 1, -1};
    Bytes expect;
    // After the class come the member's value, a reference (9) to object 3, then array 3 itself,
    // and 11 to end the message.
    expect.header(1).library(2, kLib).saveClass(1, 2).u8(9).i32(3).intArray(3, v).u8(11);
    EXPECT_EQ(writeSave(&v), expect.s);

    Bytes null;
    // The same stream up to the member, whose value is now the single null record 10, with no
    // array after it.
    null.header(1).library(2, kLib).saveClass(1, 2).u8(10).u8(11);
    EXPECT_EQ(writeSave(nullptr), null.s);
}

TEST(SaveFormat, RoundTripsArraysOfAnyLength) {
    // The empty list must come back as an array of length 0 and not as null; INT_MIN and INT_MAX
    // exercise all four bytes of a number.
    std::vector<std::vector<int32_t>> cases{{}, {0, 0, 0, 0}, {3, 1}, {INT_MIN, -1, INT_MAX, 7, 9}};
    for (auto& v : cases)
        EXPECT_EQ(readSave(writeSave(&v)), v);

    NrbfGraph g;
    NrbfReader r;
    ASSERT_TRUE(r.read(writeSave(nullptr), g)) << r.error();
    ASSERT_NE(g.rootClass(), nullptr);
    // A null member is still present in the class, so member() finds it and its kind tells it from
    // an array.
    EXPECT_EQ(g.rootClass()->member("lastLvlN")->kind, NrbfGraph::Value::Kind::Null);
    EXPECT_EQ(g.libraryName(*g.rootClass()), kLib);
}

TEST(SaveFormat, ReadsStreamsOfOtherWritersWhateverTheirIdsAndLayout) {
    const std::string otherLib =
        "Game.Scripts, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";
    struct Case {
        const char* what;
        Bytes b;
    };
    std::vector<Case> cases;
    {
        Bytes b; // other library name and id, other object ids
        b.header(7)
            .library(5, otherLib)
            .saveClass(7, 5)
            .u8(9)
            .i32(9)
            .intArray(9, {4, 2, 0, 1})
            .u8(11);
        cases.push_back({"other ids", b});
    }
    {
        Bytes b; // the array written in the member's place instead of by reference
        b.header(1).library(2, otherLib).saveClass(1, 2).intArray(3, {4, 2, 0, 1}).u8(11);
        cases.push_back({"inline array", b});
    }
    {
        Bytes b; // the array before the class, negative ids, and a stray library first
        // The root id in the header is that of the class, which arrives second. Its member then
        // points back to an array already read, the reverse of our writer's order.
        b.header(-4).library(-3, "Other").library(-2, otherLib).intArray(-9, {4, 2, 0, 1});
        b.saveClass(-4, -2).u8(9).i32(-9).u8(11);
        cases.push_back({"array first", b});
    }
    {
        Bytes b; // the general array record, single kind, rank 1
        b.header(1).library(2, otherLib).saveClass(1, 2).u8(9).i32(3);
        // Reads as record 7, id 3, kind 0 (single), rank 1, length 4, element kind 0 (primitive),
        // type 8 (Int32), then the four values.
        b.u8(7).i32(3).u8(0).i32(1).i32(4).u8(0).u8(8).i32(4).i32(2).i32(0).i32(1).u8(11);
        cases.push_back({"binary array", b});
    }
    {
        Bytes b; // class record without member types; the value is a reference record
        // Record 3 names its members but not their types, so the reader can learn what the value
        // is only from the record that follows.
        b.header(1)
            .library(2, otherLib)
            .u8(3)
            .i32(1)
            .str("DATA+PlayerSave")
            .i32(1)
            .str("lastLvlN")
            .i32(2);
        b.u8(9).i32(3).intArray(3, {4, 2, 0, 1}).u8(11);
        cases.push_back({"untyped class", b});
    }
    {
        Bytes b; // trailing bytes after the message end are ignored
        b.header(1)
            .library(2, otherLib)
            .saveClass(1, 2)
            .u8(9)
            .i32(3)
            .intArray(3, {4, 2, 0, 1})
            .u8(11);
        // If the reader went on past record 11, it would fail on 0xEE as an unknown record type.
        b.u8(0xEE).u8(0xFF);
        cases.push_back({"trailing bytes", b});
    }
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readSave(c.b.s), (std::vector<int32_t>{4, 2, 0, 1}));
    }
}

TEST(SaveFormat, ReadsTheOtherRecordsOfObjectGraphs) {
    // A class with a typed Int64, a string, a null run inside an object array,
    // a second instance reusing the first one's layout, and a 2x3 Int32 array.
    Bytes b;
    b.header(1).library(2, "L");
    b.u8(5).i32(1).str("Outer").i32(4).str("n").str("s").str("objs").str("grid");
    // First one kind per member: primitive, string, object array, primitive array. Then detail
    // only for the kinds that need it, 9 (Int64) for n and 8 (Int32) for grid, and last the
    // library id.
    b.u8(0).u8(1).u8(5).u8(7).u8(9).u8(8).i32(2);
    // The low half comes first: FFFFFFFB and then FFFFFFFF make the 64-bit value -5.
    b.i32(-5).i32(-1);                    // n = -5 as Int64
    b.u8(6).i32(10).str("hi");            // s inline
    // Four records fill the five slots, because the null run counts for two: 2 + 1 + 1 + 1.
    b.u8(16).i32(11).i32(5);              // objs: 5 slots
    b.u8(13).u8(2);                       //   two nulls
    // Record 1 carries its own id and then the id of an earlier object, not of a library. The
    // members follow in that object's layout, so n is eight bare bytes.
    b.u8(1).i32(12).i32(1);               //   an Outer reusing object 1's layout...
    b.i32(7).i32(0).u8(10).u8(10).u8(10); //   ...n = 7, nulls for s, objs, grid
    b.u8(8).u8(8).i32(42);                //   a boxed Int32
    b.u8(9).i32(10);                      //   the string again
    b.u8(9).i32(13);                      // grid by reference
    // Kind 2 is a rectangular array of rank 2 with lengths 2 and 3, so 2 * 3 = 6 elements follow,
    // and the last of them is 5.
    b.u8(7).i32(13).u8(2).i32(2).i32(2).i32(3).u8(0).u8(8);
    for (int i = 0; i < 6; ++i)
        b.i32(i);
    b.u8(11);

    NrbfGraph g;
    NrbfReader r;
    ASSERT_TRUE(r.read(b.s, g)) << r.error();
    const NrbfGraph::Class* outer = g.rootClass();
    ASSERT_NE(outer, nullptr);
    // bits holds the raw 64 bits unsigned, and the cast brings the sign back.
    EXPECT_EQ(static_cast<int64_t>(outer->member("n")->bits), -5);
    EXPECT_EQ(g.deref<NrbfGraph::String>(*outer->member("s"))->value, "hi");
    const auto* objs = g.deref<NrbfGraph::Array>(*outer->member("objs"));
    ASSERT_NE(objs, nullptr);
    ASSERT_EQ(objs->elements.size(), 5u);
    EXPECT_EQ(objs->elements[0].kind, NrbfGraph::Value::Kind::Null);
    EXPECT_EQ(objs->elements[1].kind, NrbfGraph::Value::Kind::Null);
    const auto* inner = g.deref<NrbfGraph::Class>(objs->elements[2]);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->name(), "Outer");
    EXPECT_EQ(inner->layout, outer->layout); // one layout for both: a long class name costs once
    EXPECT_EQ(inner->member("n")->bits, 7u);
    EXPECT_EQ(objs->elements[3].asInt32(), 42);
    EXPECT_EQ(g.deref<NrbfGraph::String>(objs->elements[4])->value, "hi");
    const auto* grid = g.deref<NrbfGraph::Array>(*outer->member("grid"));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->lengths, (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(grid->elements[5].asInt32(), 5);
    EXPECT_FALSE(NrbfGraph::int32Elements(*grid)); // two dimensions are not a progress array
}

TEST(SaveFormat, EveryPrefixOfAValidStreamIsRejectedWithoutReadingPastIt) {
    std::vector<int32_t> v{1, 2, 3, 4};
    std::string full = writeSave(&v);
    // Even the longest prefix, which lacks only the end record, must fail although every object in
    // it is complete.
    for (size_t n = 0; n < full.size(); ++n) {
        // A copy of exactly n bytes, so the sanitiser sees any read past its end.
        std::vector<char> cut(full.begin(), full.begin() + static_cast<long>(n));
        NrbfGraph g;
        NrbfReader r;
        EXPECT_FALSE(r.read(std::string_view(cut.data(), cut.size()), g)) << n;
        EXPECT_FALSE(r.error().empty());
        // A failed read leaves no half-built graph behind for a caller to use by mistake.
        EXPECT_TRUE(g.objects.empty());
    }
}

TEST(SaveFormat, MalformedStreamsGiveAClearError) {
    // The common start is valid up to the class record, so tail begins exactly where the value of
    // lastLvlN is expected.
    auto saveWith = [](auto tail) {
        Bytes b;
        b.header(1).library(2, "L").saveClass(1, 2);
        tail(b);
        return b;
    };
    struct Case {
        const char* what;
        Bytes b;
        const char* error;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", Bytes{}, "empty"});
    cases.push_back({"no header", Bytes{}.u8(12).i32(2).str("L"), "stream header"});
    cases.push_back({"version", Bytes{}.u8(0).i32(1).i32(-1).i32(2).i32(0).u8(11), "version 2.0"});
    // Four bytes of FF give 28 one-bits and the 07 adds three more, a length of 2147483647 with a
    // single byte behind it. It has to be checked before memory is set aside.
    cases.push_back(
        {"huge string",
         Bytes{}.header(1).u8(12).i32(2).u8(0xFF).u8(0xFF).u8(0xFF).u8(0xFF).u8(0x07).u8('L'),
         "longer than the stream"});
    // Five groups of seven bits already cover a 32-bit length, so a sixth byte is wrong even
    // though all the groups here are zero.
    cases.push_back(
        {"six-byte length",
         Bytes{}.header(1).u8(12).i32(2).u8(0x80).u8(0x80).u8(0x80).u8(0x80).u8(0x80).u8(0),
         "malformed length"});
    // 1 << 30 integers would take 4 GiB, so the length has to be compared with the bytes left
    // before anything is allocated.
    cases.push_back({"huge array",
                     saveWith([](Bytes& b) { b.u8(9).i32(3).u8(15).i32(3).i32(1 << 30).u8(8); }),
                     "more than the stream holds"});
    cases.push_back({"negative array",
                     saveWith([](Bytes& b) { b.u8(9).i32(3).u8(15).i32(3).i32(-1).u8(8); }),
                     "negative array length"});
    cases.push_back({"huge member count",
                     Bytes{}.header(1).library(2, "L").u8(5).i32(1).str("C").i32(INT_MAX),
                     "member count"});
    cases.push_back(
        {"huge rank", saveWith([](Bytes& b) { b.u8(7).i32(3).u8(2).i32(1 << 29); }), "array rank"});
    // The product is 2^60, whose low 32 bits are all zero: multiplied in 32 bits it would look
    // like an empty array and pass.
    cases.push_back({"rank product", saveWith([](Bytes& b) {
                         b.u8(7).i32(3).u8(2).i32(3).i32(1 << 20).i32(1 << 20).i32(1 << 20);
                     }),
                     "more elements than the stream holds"});
    cases.push_back(
        {"unknown record", saveWith([](Bytes& b) { b.u8(0x30); }), "unknown record type 48"});
    cases.push_back({"method call", saveWith([](Bytes& b) { b.u8(21); }),
                     "method call records are not supported"});
    cases.push_back({"unknown library", Bytes{}.header(1).saveClass(1, 2), "library id 2"});
    // The array takes id 1, which the class already has; accepting it would make references to 1
    // ambiguous.
    cases.push_back({"duplicate id",
                     saveWith([](Bytes& b) { b.u8(9).i32(3).intArray(1, {1}).u8(11); }),
                     "object id 1 appears twice"});
    // Forward references are legal, so this fault shows only once the stream has ended without an
    // object 4.
    cases.push_back({"dangling reference",
                     saveWith([](Bytes& b) { b.u8(9).i32(4).intArray(3, {1}).u8(11); }),
                     "reference to object 4"});
    cases.push_back({"missing root", Bytes{}.header(5).library(2, "L").intArray(3, {1}).u8(11),
                     "root object 5"});
    // A run stands for a number of array slots, so it is refused for a member even when it covers
    // just one null.
    cases.push_back({"null run in a member", saveWith([](Bytes& b) { b.u8(13).u8(1).u8(11); }),
                     "outside an array"});
    // The array has 2 slots and the run claims 3. Record 14 has a four-byte count, where record 13
    // has a single byte.
    cases.push_back({"null run overruns",
                     saveWith([](Bytes& b) { b.u8(16).i32(3).i32(2).u8(14).i32(3).u8(11); }),
                     "overruns the array"});
    cases.push_back(
        {"reference at top level", Bytes{}.header(1).u8(9).i32(1).u8(11), "outside any object"});
    cases.push_back(
        {"bad primitive", saveWith([](Bytes& b) { b.u8(8).u8(18); }), "method calls only"});
    cases.push_back({"bad char", saveWith([](Bytes& b) {
                         // 0xC3 opens a two-byte UTF-8 character, but 0x28 is not a continuation
                         // byte, which must lie between 0x80 and 0xBF.
                         b.u8(15).i32(3).i32(1).u8(3).u8(0xC3).u8(0x28).u8(11);
                     }),
                     "malformed UTF-8"});
    cases.push_back({"bad layout id", Bytes{}.header(1).library(2, "L").u8(1).i32(1).i32(99).u8(11),
                     "reuses the layout of object 99"});
    {
        // Runs of nulls: a few bytes for a big array each, many arrays in a small file.
        Bytes runs;
        runs.header(0);
        // Each array is within the bound of 262144, but the total is not: six hold 240000 elements
        // and the seventh brings it to 280000. The bound therefore has to count across the whole
        // graph.
        for (int i = 0; i < 8; ++i)
            runs.u8(16).i32(i + 1).i32(40000).u8(14).i32(40000);
        // The padding makes the stream longer than 40000 bytes, so each array's length looks
        // plausible and the total is what gets refused.
        runs.u8(11).s += std::string(50000, '\0');
        cases.push_back(
            {"null runs past the element bound", runs, "hold more than 262144 elements"});
    }
    {
        Bytes deep; // inline objects nested past the limit
        deep.header(1).library(2, "L");
        // Every object has one member of kind 2, an object, and the next record is its value, so
        // each round goes one level deeper. The loop writes kMaxDepth + 2 of them.
        for (int i = 0; i <= NrbfReader::kMaxDepth + 1; ++i)
            deep.u8(5).i32(i + 1).str("N").i32(1).str("c").u8(2).i32(2);
        cases.push_back({"too deep", deep, "nest deeper"});
    }
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        NrbfGraph g;
        NrbfReader r;
        EXPECT_FALSE(r.read(c.b.s, g));
        // Checks a fragment of the message, so a stream refused for some other reason than the
        // intended one still fails the test.
        EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
    }
}

} // namespace
