/*
 * Turns a byte stream into a NrbfGraph by recursive descent, with a single forward cursor over the
 * input. The top-level loop reads a record type byte and hands over to a class, string or array
 * parser; those read their own contents and, for objects written inline, call each other again
 * through valueRecord. Finished objects go into the graph under their ids and the parent keeps
 * just a reference. Ids, class layouts and pending references are shared by the whole parse, so
 * order matters: a layout or a class record's library must be read before its use, while object
 * references are checked at the end. An error is thrown from any depth and turned into a false
 * result with a message at the public entry point.
 */
#include "engine/save/NrbfReader.h"

#include <memory>
#include <set>

#include "engine/save/LittleEndian.h"

namespace tr {

namespace {

using Value = NrbfGraph::Value;
using TypeInfo = NrbfGraph::TypeInfo;

// Thrown by failAt and caught in NrbfReader::read, so the nested parsers can return plain values
// and need no error checks after each call.
struct Failure {
    std::string message;
};

using Layout = NrbfGraph::Layout;

// The table is indexed by the record type byte, so its order must follow the values of NrbfRecord.
// It ends at 17; 21 and 22 are handled apart because 18 to 20 have no name.
const char* recordName(uint8_t t) {
    static const char* const kNames[] = {"stream header",
                                         "class with id",
                                         "system class with members",
                                         "class with members",
                                         "system class with members and types",
                                         "class with members and types",
                                         "object string",
                                         "binary array",
                                         "member primitive typed",
                                         "member reference",
                                         "object null",
                                         "message end",
                                         "binary library",
                                         "object null multiple 256",
                                         "object null multiple",
                                         "array single primitive",
                                         "array single object",
                                         "array single string"};
    if (t < sizeof kNames / sizeof kNames[0]) return kNames[t];
    if (t == 21) return "method call";
    if (t == 22) return "method return";
    return "unknown";
}

// Keeps pos_ <= n_ at all times: bytes are consumed only after need() or an equal check against
// remaining(). The input is viewed, not copied, so it must outlive the parser; strings are copied
// out of it into the graph.
class Parser {
  public:
    Parser(std::string_view bytes, NrbfGraph& g)
        : p_(reinterpret_cast<const uint8_t*>(bytes.data())), n_(bytes.size()), g_(g) {}

    void stream() {
        if (n_ == 0) fail("the stream is empty");
        if (u8("the stream header") != 0) fail("the stream does not start with a stream header");
        g_.rootId = i32("the stream header");
        i32("the stream header"); // header id: only remoting headers use it
        int32_t major = i32("the stream header");
        int32_t minor = i32("the stream header");
        if (major != 1 || minor != 0)
            fail("unsupported format version " + std::to_string(major) + "." +
                 std::to_string(minor));
        while (true) {
            // Remembers where the type byte stands, since u8 moves the cursor past it and the
            // error should point at the record itself.
            size_t at = pos_;
            uint8_t t = u8("the record stream (no message-end record)");
            switch (t) {
            case 11:
                finish();
                return;
            case 12:
                library();
                break;
            case 1:
            case 2:
            case 3:
            case 4:
            case 5:
                // An object at the top level has depth 1; each object written inline inside
                // another adds one.
                classRecord(t, 1);
                break;
            case 6:
                stringRecord();
                break;
            case 7:
            case 15:
            case 16:
            case 17:
                arrayRecord(t, 1);
                break;
            case 10:
                break; // a null root
            case 8:
            case 9:
            case 13:
            case 14:
                failAt(at, std::string("a ") + recordName(t) + " record outside any object");
            default:
                badRecord(t, at);
            }
        }
    }

  private:
    // Every parse error ends here, so each message carries a byte offset.
    [[noreturn]] void failAt(size_t at, const std::string& what) {
        throw Failure{what + " (at byte " + std::to_string(at) + ")"};
    }
    // Reports the current position. When need() fails nothing has been consumed yet, so this is
    // where the item that did not fit begins.
    [[noreturn]] void fail(const std::string& what) { failAt(pos_, what); }
    // Type 11 arrives here only from valueRecord, because stream() takes a message end itself;
    // that is why it means an object was cut short.
    [[noreturn]] void badRecord(uint8_t t, size_t at) {
        if (t == 0) failAt(at, "a second stream header");
        if (t == 11) failAt(at, "the stream ends inside an object");
        if (t == 21 || t == 22)
            failAt(at, std::string(recordName(t)) +
                           " records are not supported in a saved object graph");
        failAt(at, "unknown record type " + std::to_string(t));
    }

    // Cannot wrap below zero as long as pos_ <= n_ holds.
    size_t remaining() const { return n_ - pos_; }
    // Compares with what is left instead of adding k to pos_, so a huge k cannot overflow the
    // test.
    void need(size_t k, const char* what) {
        if (k > remaining()) fail(std::string("the stream ends inside ") + what);
    }
    uint8_t u8(const char* what) {
        need(1, what);
        return p_[pos_++];
    }
    uint64_t le(size_t k, const char* what) {
        need(k, what);
        uint64_t v = getLittleEndian(p_ + pos_, static_cast<int>(k));
        pos_ += k;
        return v;
    }
    // Goes through uint32_t to keep the low 32 bits as they are: the bytes FF FF FF FF give -1.
    int32_t i32(const char* what) {
        return static_cast<int32_t>(static_cast<uint32_t>(le(4, what)));
    }

    // A count of items that each take at least `minBytes` of the stream.
    size_t count(const char* what, size_t minBytes) {
        size_t at = pos_;
        int32_t c = i32(what);
        if (c < 0) failAt(at, std::string("negative ") + what + " " + std::to_string(c));
        // The product is taken in 64 bits so it cannot overflow: a count of 10 with minBytes 4
        // needs 40 bytes left. With minBytes 0 this test always passes, and the caller has to
        // bound the count itself.
        if (static_cast<uint64_t>(c) * minBytes > remaining())
            failAt(at,
                   std::string(what) + " " + std::to_string(c) + " is more than the stream holds");
        return static_cast<size_t>(c);
    }

    // The length comes first, seven bits per byte with the lowest group first; a set high bit
    // means another byte follows. For example AC 02 is 0x2C + (2 << 7) = 300.
    std::string lpString(const char* what) {
        size_t at = pos_;
        uint32_t len = 0;
        for (int i = 0;; ++i) {
            uint8_t b = u8(what);
            // The fifth byte may add three bits only, which keeps the length below 2^31. The mask
            // also covers the continuation bit, so there is never a sixth byte and the shift stays
            // at 28 or less.
            if (i == 4 && (b & 0xF8)) failAt(at, std::string("malformed length of ") + what);
            len |= static_cast<uint32_t>(b & 0x7F) << (7 * i);
            if (!(b & 0x80)) break;
        }
        // Must come before the string is built, which allocates and copies len bytes.
        if (len > remaining())
            failAt(at, std::string(what) + " of " + std::to_string(len) +
                           " bytes is longer than the stream");
        std::string s(reinterpret_cast<const char*>(p_ + pos_), len);
        pos_ += len;
        return s;
    }

    // What passes is 1 to 3 or 5 to 16, exactly the named values of NrbfPrimitive other than None,
    // so the cast always gives a known type.
    NrbfPrimitive primitiveType(const char* what) {
        size_t at = pos_;
        uint8_t t = u8(what);
        if (t == 17 || t == 18)
            failAt(at, "primitive type " + std::to_string(t) + " belongs to method calls only");
        if (t == 0 || t == 4 || t > 18) failAt(at, "unknown primitive type " + std::to_string(t));
        return static_cast<NrbfPrimitive>(t);
    }

    // Used in two ways: primitive() reads exactly this many bytes for the types in its default
    // case, while arrayRecord takes it as a lower bound. A new fixed-size type needs its true size
    // here.
    static size_t minSize(NrbfPrimitive t) {
        switch (t) {
        case NrbfPrimitive::Int16:
        case NrbfPrimitive::UInt16:
            return 2;
        case NrbfPrimitive::Int32:
        case NrbfPrimitive::UInt32:
        case NrbfPrimitive::Single:
            return 4;
        case NrbfPrimitive::Int64:
        case NrbfPrimitive::UInt64:
        case NrbfPrimitive::Double:
        case NrbfPrimitive::TimeSpan:
        case NrbfPrimitive::DateTime:
            return 8;
        default:
            return 1; // Boolean, Byte, SByte; Char and Decimal take at least one
        }
    }

    Value primitive(NrbfPrimitive t) {
        Value v;
        v.kind = Value::Kind::Primitive;
        v.primitive = t;
        switch (t) {
        case NrbfPrimitive::Char:
            v.bits = utf8Char();
            break;
        case NrbfPrimitive::Decimal:
            v.text = lpString("a decimal");
            break;
        // Signed types narrower than 64 bits are cast to their own width first so that the sign
        // spreads over all of bits: the SByte byte FE becomes 0xFFFFFFFFFFFFFFFE, which is -2.
        case NrbfPrimitive::SByte:
            v.bits = static_cast<uint64_t>(int64_t(int8_t(le(1, "a value"))));
            break;
        case NrbfPrimitive::Int16:
            v.bits = static_cast<uint64_t>(int64_t(int16_t(le(2, "a value"))));
            break;
        case NrbfPrimitive::Int32:
            v.bits = static_cast<uint64_t>(int64_t(int32_t(le(4, "a value"))));
            break;
        // Unsigned integers, Boolean, floating point and the 8-byte types keep their bits as read;
        // Int64 already fills the field and needs no sign extension.
        default:
            v.bits = le(minSize(t), "a value");
            break;
        }
        return v;
    }

    // Returns the code point of one character of one to four bytes. E2 82 AC has two extra bytes:
    // E2 & 0x0F = 2, then (2 << 6) | 0x02 = 0x82, then (0x82 << 6) | 0x2C = 0x20AC.
    uint32_t utf8Char() {
        size_t at = pos_;
        uint8_t b = u8("a character");
        int extra = b < 0x80             ? 0
                    : (b & 0xE0) == 0xC0 ? 1
                    : (b & 0xF0) == 0xE0 ? 2
                    : (b & 0xF8) == 0xF0 ? 3
                                         : -1;
        if (extra < 0) failAt(at, "malformed UTF-8 character");
        // The shift drops the length marker of the first byte: the mask is 0x1F, 0x0F or 0x07 for
        // one, two or three extra bytes.
        uint32_t cp = extra == 0 ? b : b & (0x3F >> extra);
        for (int i = 0; i < extra; ++i) {
            uint8_t c = u8("a character");
            if ((c & 0xC0) != 0x80) failAt(at, "malformed UTF-8 character");
            cp = (cp << 6) | (c & 0x3F);
        }
        return cp;
    }

    NrbfBinaryType binaryType(const char* what) {
        size_t at = pos_;
        uint8_t t = u8(what);
        if (t > 7) failAt(at, "unknown binary type " + std::to_string(t));
        return static_cast<NrbfBinaryType>(t);
    }

    // Reads what follows a type byte for that kind of type. String, Object, ObjectArray and
    // StringArray carry nothing more, so for them no byte is consumed.
    TypeInfo additionalInfo(NrbfBinaryType b) {
        TypeInfo t;
        t.binary = b;
        switch (b) {
        case NrbfBinaryType::Primitive:
        case NrbfBinaryType::PrimitiveArray:
            t.primitive = primitiveType("a member type");
            break;
        case NrbfBinaryType::SystemClass:
            t.className = lpString("a class name");
            break;
        case NrbfBinaryType::Class:
            t.className = lpString("a class name");
            // May name a library that comes later in the stream, so it is not checked here.
            t.libraryId = i32("a class type");
            break;
        default:
            break;
        }
        return t;
    }

    // Classes, strings and arrays share one id space. Ids are kept in a set apart from the graph
    // because a class or array enters the graph only after its contents are read; the set also
    // catches an inner object that repeats the id of the one around it. Zero is refused since a
    // rootId of 0 stands for a null root.
    void reserveId(int32_t id, size_t at) {
        if (id == 0) failAt(at, "object id 0");
        if (!ids_.insert(id).second)
            failAt(at, "object id " + std::to_string(id) + " appears twice");
    }

    int32_t libraryRef(const char* what) {
        size_t at = pos_;
        int32_t id = i32(what);
        if (!g_.libraries.count(id))
            failAt(at, "library id " + std::to_string(id) + " names no library read before it");
        return id;
    }

    // Library ids have a map of their own, so a library and an object may carry the same number.
    void library() {
        size_t at = pos_;
        int32_t id = i32("a library record");
        std::string name = lpString("a library name");
        if (!g_.libraries.emplace(id, std::move(name)).second)
            failAt(at, "library id " + std::to_string(id) + " appears twice");
    }

    // One record where a member value or an array element stands. For a run of
    // nulls (allowed in arrays only) `run` gets its length, else it stays -1.
    Value valueRecord(int depth, int64_t* run) {
        while (true) {
            size_t at = pos_;
            uint8_t t = u8("an object (no value record)");
            switch (t) {
            case 12:
                library();
                continue; // a library may precede the object that uses it
            case 1:
            case 2:
            case 3:
            case 4:
            case 5:
                return Value::reference(classRecord(t, depth + 1));
            case 6:
                return Value::reference(stringRecord());
            case 7:
            case 15:
            case 16:
            case 17:
                return Value::reference(arrayRecord(t, depth + 1));
            case 8:
                return primitive(primitiveType("a typed primitive"));
            case 9: {
                int32_t id = i32("a member reference");
                // The target may come later in the stream, so the id is only noted here with its
                // position; finish() checks it.
                refs_.emplace_back(id, at);
                return Value::reference(id);
            }
            case 10:
                return Value::null();
            case 13:
            case 14: {
                // Class members pass no run pointer: each member takes exactly one value, so a run
                // of nulls has no place there.
                if (!run)
                    failAt(at, std::string("a ") + recordName(t) + " record outside an array");
                *run = t == 13 ? u8("a null run") : count("null run length", 0);
                return Value::null();
            }
            default:
                badRecord(t, at);
            }
        }
    }

    // Bounds the recursion between classRecord, arrayRecord and valueRecord, and with it the stack
    // use. Only inline nesting counts; a long chain linked by references does not get deeper.
    void checkDepth(int depth, size_t at) {
        if (depth > NrbfReader::kMaxDepth)
            failAt(at,
                   "objects nest deeper than " + std::to_string(NrbfReader::kMaxDepth) + " levels");
    }

    int32_t classRecord(uint8_t t, int depth) {
        // The caller has already consumed the type byte, so the record starts one byte back.
        size_t at = pos_ - 1;
        checkDepth(depth, at);
        std::shared_ptr<const Layout> layout;
        int32_t id = i32("a class record");
        // A class-with-id record holds no names or types, only the id of an earlier object whose
        // layout it shares.
        if (t == 1) {
            int32_t metaId = i32("a class record");
            auto it = layouts_.find(metaId);
            if (it == layouts_.end())
                failAt(at, "class record " + std::to_string(id) + " reuses the layout of object " +
                               std::to_string(metaId) +
                               ", which no class record before it declares");
            layout = it->second;
        } else {
            auto meta = std::make_shared<Layout>();
            meta->name = lpString("a class name");
            // Each member name takes at least its one length byte, hence the minimum of 1.
            size_t members = count("member count", 1);
            meta->memberNames.reserve(members);
            for (size_t i = 0; i < members; ++i)
                meta->memberNames.push_back(lpString("a member name"));
            if (t == 4 || t == 5) {
                need(members, "the member types");
                // The stream holds the type bytes of all members first and then the extra
                // information of all members. Reading the two together for each member would
                // misread the stream.
                std::vector<NrbfBinaryType> kinds;
                kinds.reserve(members);
                for (size_t i = 0; i < members; ++i)
                    kinds.push_back(binaryType("the member types"));
                meta->memberTypes.reserve(members);
                for (NrbfBinaryType k : kinds)
                    meta->memberTypes.push_back(additionalInfo(k));
            }
            // Only types 3 and 5 carry a library id, after the member descriptions; for the system
            // classes it stays 0.
            if (t == 3 || t == 5) meta->libraryId = libraryRef("a class record");
            layout = std::move(meta);
        }
        // The id and layout are registered before the member values are read, so an inline member
        // of the same class, such as the next node of a list, can already reuse the layout.
        // Records that reused a layout are entered too, so a later one may name either id.
        reserveId(id, at);
        layouts_[id] = layout;

        NrbfGraph::Class c;
        c.layout = layout;
        const auto& types = layout->memberTypes;
        c.values.reserve(layout->memberNames.size());
        for (size_t i = 0; i < layout->memberNames.size(); ++i) {
            // A member declared primitive is stored as bare bytes with no record type in front.
            // When the layout has no types (records 2 and 3), each value is a full record.
            bool raw = !types.empty() && types[i].binary == NrbfBinaryType::Primitive;
            c.values.push_back(raw ? primitive(types[i].primitive) : valueRecord(depth, nullptr));
        }
        g_.objects.emplace(id, std::move(c));
        return id;
    }

    int32_t stringRecord() {
        size_t at = pos_ - 1;
        int32_t id = i32("a string record");
        NrbfGraph::String s{lpString("a string")};
        reserveId(id, at);
        g_.objects.emplace(id, std::move(s));
        return id;
    }

    // Handles the general array record (7) with its rank and bounds, and the three short forms,
    // which have one dimension and an implied or brief element type. Both paths end with the
    // element type set and the element count in total, and share the element loop.
    int32_t arrayRecord(uint8_t t, int depth) {
        size_t at = pos_ - 1;
        checkDepth(depth, at);
        NrbfGraph::Array a;
        int32_t id = i32("an array record");
        size_t total = 0;
        if (t == 7) {
            size_t kindAt = pos_;
            uint8_t kind = u8("an array record");
            if (kind > 5) failAt(kindAt, "unknown array kind " + std::to_string(kind));
            // Each dimension has a 4-byte length, so the rank is bounded by the bytes left.
            size_t rank = count("array rank", 4);
            if (rank == 0) failAt(kindAt, "array of rank 0");
            // Lengths 3 and 4 give 12 elements. Once a dimension is 0 the product stays 0, and the
            // test for that in the loop avoids a division by zero.
            uint64_t product = 1;
            for (size_t i = 0; i < rank; ++i) {
                size_t len = count("array length", 0);
                a.lengths.push_back(static_cast<int32_t>(len));
                if (product != 0 && len > remaining() / product)
                    failAt(kindAt, "array of more elements than the stream holds");
                product *= len;
            }
            // Kinds 3 to 5 have one lower bound per dimension; for the others lowerBounds stays
            // empty.
            if (kind >= 3)
                for (size_t i = 0; i < rank; ++i)
                    a.lowerBounds.push_back(i32("array lower bounds"));
            a.element = additionalInfo(binaryType("an array element type"));
            total = static_cast<size_t>(product);
        } else {
            size_t lenAt = pos_;
            int32_t len = i32("an array record");
            if (len < 0) failAt(lenAt, "negative array length " + std::to_string(len));
            a.lengths.push_back(len);
            total = static_cast<size_t>(len);
            if (t == 15) {
                a.element.binary = NrbfBinaryType::Primitive;
                a.element.primitive = primitiveType("an array element type");
            } else {
                a.element.binary = t == 16 ? NrbfBinaryType::Object : NrbfBinaryType::String;
            }
        }
        bool raw = a.element.binary == NrbfBinaryType::Primitive;
        if (static_cast<uint64_t>(total) * (raw ? minSize(a.element.primitive) : 1) > remaining())
            failAt(at,
                   "array of " + std::to_string(total) + " elements is more than the stream holds");
        // Runs of nulls take a few bytes for any number of elements: without a
        // bound on the whole stream, a small file would fill the memory.
        if (total > NrbfReader::kMaxElements - elements_)
            failAt(at, "the arrays of the stream hold more than " +
                           std::to_string(NrbfReader::kMaxElements) + " elements");
        // Never exceeds kMaxElements thanks to the check just above, so the subtraction there
        // cannot wrap. The total is added before the elements are read, so nested arrays count
        // against what is left.
        elements_ += total;
        reserveId(id, at);
        a.elements.reserve(total);
        // Counts elements, not records, since one null run can fill many slots. A run of length 0
        // adds nothing but has consumed bytes, so the loop still comes to an end.
        while (a.elements.size() < total) {
            if (raw) {
                a.elements.push_back(primitive(a.element.primitive));
                continue;
            }
            size_t elemAt = pos_;
            int64_t run = -1;
            Value v = valueRecord(depth, &run);
            if (run < 0) {
                a.elements.push_back(std::move(v));
            } else {
                // With 5 elements in all and 2 read, a run of 3 just fits and a run of 4 is
                // refused.
                if (static_cast<uint64_t>(run) > total - a.elements.size())
                    failAt(elemAt, "a run of " + std::to_string(run) + " nulls overruns the array");
                // New elements are default values, which are of kind Null; the value returned with
                // the run is dropped.
                a.elements.resize(a.elements.size() + static_cast<size_t>(run));
            }
        }
        g_.objects.emplace(id, std::move(a));
        return id;
    }

    // Runs at message end, when all objects are known, so that references to later objects and
    // cycles are accepted while dangling ones are not.
    void finish() {
        for (auto& [id, at] : refs_)
            if (!g_.objects.count(id))
                failAt(at, "reference to object " + std::to_string(id) +
                               ", which the stream does not hold");
        // The error points at byte 1 because the root id follows the one type byte of the stream
        // header.
        if (g_.rootId != 0 && !g_.objects.count(g_.rootId))
            failAt(1, "the root object " + std::to_string(g_.rootId) + " is not in the stream");
    }

    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
    NrbfGraph& g_;
    // Ids of all objects begun so far, including those whose contents are still being read.
    std::set<int32_t> ids_;
    // Layouts by the id of the class object that declared or reused them.
    std::map<int32_t, std::shared_ptr<const Layout>> layouts_;
    size_t elements_ = 0; // array elements of the whole stream so far
    // Object id and byte position of each member reference, kept for finish().
    std::vector<std::pair<int32_t, size_t>> refs_;
};

} // namespace

// The graph is filled while parsing, so it is emptied again on failure and the caller never gets a
// partial one with a false result. The error text is cleared first, so it is empty after a
// success.
bool NrbfReader::read(std::string_view bytes, NrbfGraph& out) {
    out = NrbfGraph{};
    error_.clear();
    try {
        Parser(bytes, out).stream();
        return true;
    } catch (const Failure& f) {
        error_ = f.message;
        out = NrbfGraph{};
        return false;
    }
}

} // namespace tr
