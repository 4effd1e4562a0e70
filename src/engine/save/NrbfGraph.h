#pragma once
// An object graph of the .NET Remoting binary format [MS-NRBF], as NrbfReader
// builds it from a stream. Every object of the stream (class instance, string,
// array) sits in `objects` under its object id; values point to objects by id.
// Objects written inline in a member or an array slot are entered the same way,
// so a reader never needs to care how the writer laid the stream out.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tr {

// Record type bytes.
enum class NrbfRecord : uint8_t {
    SerializedStreamHeader = 0,
    ClassWithId = 1,
    SystemClassWithMembers = 2,
    ClassWithMembers = 3,
    SystemClassWithMembersAndTypes = 4,
    ClassWithMembersAndTypes = 5,
    BinaryObjectString = 6,
    BinaryArray = 7,
    MemberPrimitiveTyped = 8,
    MemberReference = 9,
    ObjectNull = 10,
    MessageEnd = 11,
    BinaryLibrary = 12,
    ObjectNullMultiple256 = 13,
    ObjectNullMultiple = 14,
    ArraySinglePrimitive = 15,
    ArraySingleObject = 16,
    ArraySingleString = 17,
    MethodCall = 21,
    MethodReturn = 22,
};

// How a member's or an array element's type is described.
enum class NrbfBinaryType : uint8_t {
    Primitive = 0,
    String = 1,
    Object = 2,
    SystemClass = 3,
    Class = 4,
    ObjectArray = 5,
    StringArray = 6,
    PrimitiveArray = 7,
};

enum class NrbfPrimitive : uint8_t {
    None = 0, // not a primitive
    Boolean = 1,
    Byte = 2,
    Char = 3,
    Decimal = 5,
    Double = 6,
    Int16 = 7,
    Int32 = 8,
    Int64 = 9,
    SByte = 10,
    Single = 11,
    TimeSpan = 12,
    DateTime = 13,
    UInt16 = 14,
    UInt32 = 15,
    UInt64 = 16,
};

class NrbfGraph {
  public:
    // A member value or an array element.
    struct Value {
        enum class Kind : uint8_t { Null, Primitive, Reference };
        Kind kind = Kind::Null;
        NrbfPrimitive primitive = NrbfPrimitive::None;
        // Primitive payload: the little-endian bits as read (sign-extended for
        // signed integers); for Char the code point. Decimal keeps its text.
        uint64_t bits = 0;
        std::string text;
        int32_t ref = 0; // object id for Reference

        static Value null() { return {}; }
        static Value reference(int32_t id) {
            Value v;
            v.kind = Kind::Reference;
            v.ref = id;
            return v;
        }
        static Value int32(int32_t x) {
            Value v;
            v.kind = Kind::Primitive;
            v.primitive = NrbfPrimitive::Int32;
            v.bits = static_cast<uint64_t>(static_cast<int64_t>(x));
            return v;
        }
        int32_t asInt32() const { return static_cast<int32_t>(static_cast<uint32_t>(bits)); }
    };

    struct TypeInfo {
        NrbfBinaryType binary = NrbfBinaryType::Object;
        NrbfPrimitive primitive = NrbfPrimitive::None; // Primitive and PrimitiveArray
        std::string className;                         // SystemClass and Class
        int32_t libraryId = 0;                         // Class
    };

    // What a class record declares. Records of the same class ("class with id")
    // share one: a stream of many small records naming one long class costs
    // its bytes once.
    struct Layout {
        std::string name;
        int32_t libraryId = 0; // 0: the system library
        std::vector<std::string> memberNames;
        std::vector<TypeInfo> memberTypes; // empty for records written without types
    };

    struct Class {
        std::shared_ptr<const Layout> layout; // never null in a graph the reader built
        std::vector<Value> values;            // one per member
        const std::string& name() const { return layout->name; }
        int32_t libraryId() const { return layout->libraryId; }
        const std::vector<std::string>& memberNames() const { return layout->memberNames; }
        const std::vector<TypeInfo>& memberTypes() const { return layout->memberTypes; }
        // The value of the member of that name, or nullptr.
        const Value* member(const std::string& n) const;
    };

    struct String {
        std::string value;
    };

    struct Array {
        std::vector<int32_t> lengths; // one per dimension
        std::vector<int32_t> lowerBounds;
        TypeInfo element;
        std::vector<Value> elements; // row-major
    };

    using Object = std::variant<Class, String, Array>;

    // 0 when the stream's root is null.
    int32_t rootId = 0;
    std::map<int32_t, Object> objects;
    std::map<int32_t, std::string> libraries;

    const Object* find(int32_t id) const;
    // The root object when it is a class instance, else nullptr.
    const Class* rootClass() const;
    // The object a value points to, when it is of type T.
    template <class T> const T* deref(const Value& v) const {
        if (v.kind != Value::Kind::Reference) return nullptr;
        const Object* o = find(v.ref);
        return o ? std::get_if<T>(o) : nullptr;
    }
    // The elements of a one-dimensional Int32 array with no offset, else nullopt.
    static std::optional<std::vector<int32_t>> int32Elements(const Array& a);
    // Library name of a class, "" for the system library or an unknown id.
    std::string libraryName(const Class& c) const;
};

} // namespace tr
