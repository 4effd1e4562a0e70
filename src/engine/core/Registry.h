#pragma once
// Type registration: each component type (and each plain record type nested in
// one) declares, next to its class, the fields that scene data fills and the
// operations that UI controls may call. Nothing else needs the list of types.
//
//   class Spinner : public tr::Component {
//       TR_COMPONENT(Spinner)
//   public:
//       float speed = 0;
//       void setSpeed(float s);
//   };
//   // Spinner.cpp
//   TR_REGISTER(Spinner) { t.field("speed", &Spinner::speed); t.op("setSpeed", &Spinner::setSpeed);
//   }
//
// Sections: codecs (JSON <-> field values), LoadContext, TypeInfo, builders, macros.
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Curve.h"
#include "engine/core/Handle.h"
#include "engine/core/Math.h"

namespace tr {

using json = nlohmann::json;
class Object;
struct TypeInfo;

// ---- load context ---------------------------------------------------------------
// Carries where the loader is (file, object, component, field) so that every error
// names them, and the references that are resolved once all objects exist.
class LoadContext {
  public:
    std::string file;
    std::string objectPath;
    std::string component;
    std::string field;

    void error(const std::string& what);
    void addError(const std::string& fullLine) { errors_.push_back(fullLine); }
    const std::vector<std::string>& errors() const { return errors_; }
    bool ok() const { return errors_.empty(); }

    // Resolves an object path ("Root/Child") among the file's objects.
    std::function<Object*(const std::string&)> findObject;
    // Deferred work run after every object of the file is created and filled.
    void later(std::function<void(LoadContext&)> fn);
    void runLater();
    // Where this deferred step was queued, restored while it runs.
    struct Where {
        std::string objectPath, component, field;
    };
    Where where() const { return {objectPath, component, field}; }
    void setWhere(const Where& w) {
        objectPath = w.objectPath;
        component = w.component;
        field = w.field;
    }

  private:
    std::vector<std::string> errors_;
    std::vector<std::pair<Where, std::function<void(LoadContext&)>>> later_;
};

// ---- codecs ------------------------------------------------------------------------
// Codec<T>::read fills a value from JSON (reporting through ctx), write gives the
// JSON shown by dumps and reports. Subsystems add specialisations for their types.
template <class T, class Enable = void> struct Codec;

// A JSON number as an int: a whole number within the int range, else false.
bool jsonToInt(const json& j, int& out);
// A JSON number as a float: within the float range (so finite), else false.
bool jsonToFloat(const json& j, float& out);

template <> struct Codec<int> {
    static void read(const json& j, int& v, LoadContext& ctx);
    static json write(const int& v) { return v; }
};
template <> struct Codec<float> {
    static void read(const json& j, float& v, LoadContext& ctx);
    static json write(const float& v) { return v; }
};
template <> struct Codec<bool> {
    static void read(const json& j, bool& v, LoadContext& ctx);
    static json write(const bool& v) { return v; }
};
template <> struct Codec<std::string> {
    static void read(const json& j, std::string& v, LoadContext& ctx);
    static json write(const std::string& v) { return v; }
};
template <> struct Codec<Vec2> {
    static void read(const json& j, Vec2& v, LoadContext& ctx);
    static json write(const Vec2& v) { return json::array({v.x, v.y}); }
};
template <> struct Codec<Vec3> {
    static void read(const json& j, Vec3& v, LoadContext& ctx);
    static json write(const Vec3& v) { return json::array({v.x, v.y, v.z}); }
};
template <> struct Codec<Vec4> {
    static void read(const json& j, Vec4& v, LoadContext& ctx);
    static json write(const Vec4& v) { return json::array({v.x, v.y, v.z, v.w}); }
};
// Rotations are written as Euler degrees [x, y, z].
template <> struct Codec<Quat> {
    static void read(const json& j, Quat& v, LoadContext& ctx);
    static json write(const Quat& v);
};
template <> struct Codec<Curve> {
    static void read(const json& j, Curve& v, LoadContext& ctx);
    static json write(const Curve& v);
};

// A set of physics layers: an integer bit mask, or a list of layer names.
struct LayerMask {
    uint32_t bits = 0;
    bool has(int layer) const { return layer >= 0 && layer < 32 && (bits >> layer) & 1u; }
    bool operator==(const LayerMask&) const = default;
};
template <> struct Codec<LayerMask> {
    static void read(const json& j, LayerMask& v, LoadContext& ctx);
    static json write(const LayerMask& v) { return v.bits; }
};

// Object references: a path among the file's objects ("Canvas/pnlStart"), or null.
template <> struct Codec<ObjectRef> {
    static void read(const json& j, ObjectRef& v, LoadContext& ctx);
    static json write(const ObjectRef& v);
};

// Component lookup used by Ref codecs; `typeName` may be empty (first castable).
Component* findComponentForRef(Object* o, const std::string& typeName,
                               const std::function<bool(Component*)>& castable);
void splitComponentPath(const std::string& s, std::string& path, std::string& type);
json writeComponentRef(const Component* c);

// Component references: "path#Type", or "path" for the first component of the
// field's type on that object, or null.
template <class T> struct Codec<Ref<T>> {
    static void read(const json& j, Ref<T>& v, LoadContext& ctx) {
        v = nullptr;
        if (j.is_null()) return;
        if (!j.is_string()) return ctx.error("expected a component reference (\"path#Type\")");
        std::string path, type;
        splitComponentPath(j.get<std::string>(), path, type);
        Ref<T>* target = &v;
        ctx.later([target, path, type](LoadContext& c) {
            Object* o = c.findObject(path);
            if (!o) return c.error("unresolved reference to object '" + path + "'");
            Component* comp = findComponentForRef(
                o, type, [](Component* x) { return dynamic_cast<T*>(x) != nullptr; });
            if (!comp)
                return c.error(
                    "object '" + path + "' has no component" +
                    (type.empty() ? std::string(" of the field's type") : " '" + type + "'"));
            *target = Ref<T>(dynamic_cast<T*>(comp));
        });
    }
    static json write(const Ref<T>& v) { return writeComponentRef(v.get()); }
};

template <class T> struct Codec<std::vector<T>> {
    static void read(const json& j, std::vector<T>& v, LoadContext& ctx) {
        if (!j.is_array()) return ctx.error("expected an array");
        v.clear();
        v.resize(j.size());
        std::string base = ctx.field;
        for (size_t i = 0; i < j.size(); ++i) {
            ctx.field = base + "[" + std::to_string(i) + "]";
            Codec<T>::read(j[i], v[i], ctx);
        }
        ctx.field = base;
    }
    static json write(const std::vector<T>& v) {
        json a = json::array();
        for (auto& e : v)
            a.push_back(Codec<T>::write(e));
        return a;
    }
};

// ---- fields and operations -----------------------------------------------------------
struct FieldInfo {
    std::string name;
    bool fillable = true; // false: state shown in dumps, never read from scene data
    std::function<void(void* self, const json&, LoadContext&)> read;
    std::function<json(const void* self)> write;
};

// The one optional argument an operation takes.
enum class ArgKind { None, Int, Float, String };
using OpArg = std::variant<std::monostate, int, float, std::string>;

struct OpInfo {
    std::string name;
    ArgKind arg = ArgKind::None;
    std::function<void(void* self, const OpArg&)> invoke;
};

// Fields of a plain record type (a struct nested in a component).
struct RecordInfo {
    std::string name;
    std::vector<FieldInfo> fields;
    const FieldInfo* findField(std::string_view n) const;
};

struct TypeInfo {
    std::string name;
    std::function<std::unique_ptr<Component>()> make; // empty for abstract bases
    std::vector<FieldInfo> fields;
    std::vector<OpInfo> ops;
    uint32_t hooks = 0;
    // Called by the loader, as soon as it has read a scene file, with the scene
    // data of each component of this type on an object shown in the file and the
    // world scale that object will have: it may start reading the files the
    // component will need on a worker. It must not touch the scene.
    std::function<void(const json& fields, Vec3 worldScale)> preload;
    const FieldInfo* findField(std::string_view n) const;
    const OpInfo* findOp(std::string_view n) const;
};

class Registry {
  public:
    static Registry& get();
    TypeInfo& add(const std::string& name);
    const TypeInfo* find(std::string_view name) const;
    RecordInfo& addRecord(const std::string& name);
    const RecordInfo* findRecordInfo(std::string_view name) const;
    std::vector<const TypeInfo*> all() const;

  private:
    std::map<std::string, std::unique_ptr<TypeInfo>, std::less<>> types_;
    std::map<std::string, std::unique_ptr<RecordInfo>, std::less<>> records_;
};

// Reads/writes every field of a record or component from a JSON object; unknown
// keys are errors naming the key.
void readFields(const std::vector<FieldInfo>& fields, void* self, const json& j, LoadContext& ctx,
                const std::vector<std::string>& reservedKeys = {});
json writeFields(const std::vector<FieldInfo>& fields, const void* self);

namespace detail {
template <class T> ArgKind argKindOf() {
    using U = std::decay_t<T>;
    if constexpr (std::is_same_v<U, int>)
        return ArgKind::Int;
    else if constexpr (std::is_same_v<U, float>)
        return ArgKind::Float;
    else if constexpr (std::is_same_v<U, std::string>)
        return ArgKind::String;
    else
        static_assert(sizeof(T) == 0, "operation arguments are int, float or std::string");
}
template <class T> T argAs(const OpArg& a) {
    using U = std::decay_t<T>;
    if constexpr (std::is_same_v<U, float>) {
        if (auto* i = std::get_if<int>(&a)) return static_cast<float>(*i);
        if (auto* f = std::get_if<float>(&a)) return *f;
        return 0.0f;
    } else if constexpr (std::is_same_v<U, int>) {
        if (auto* i = std::get_if<int>(&a)) return *i;
        return 0;
    } else {
        if (auto* s = std::get_if<std::string>(&a)) return *s;
        return std::string();
    }
}
template <class C, class M>
FieldInfo makeField(const std::string& name, M C::*member, bool fillable) {
    FieldInfo f;
    f.name = name;
    f.fillable = fillable;
    f.read = [member](void* self, const json& j, LoadContext& ctx) {
        Codec<M>::read(j, static_cast<C*>(self)->*member, ctx);
    };
    f.write = [member](const void* self) {
        return Codec<M>::write(static_cast<const C*>(self)->*member);
    };
    return f;
}
} // namespace detail

template <class C> class RecordBuilder {
  public:
    explicit RecordBuilder(RecordInfo& r) : r_(r) {}
    template <class M> RecordBuilder& field(const std::string& name, M C::*member) {
        r_.fields.push_back(detail::makeField(name, member, true));
        return *this;
    }

  private:
    RecordInfo& r_;
};

template <class C> class TypeBuilder {
  public:
    explicit TypeBuilder(TypeInfo& t) : t_(t) {}
    // A field filled from scene data and shown in dumps.
    template <class M> TypeBuilder& field(const std::string& name, M C::*member) {
        t_.fields.push_back(detail::makeField(name, member, true));
        return *this;
    }
    // Code-set state: shown in dumps and script waits, never read from scene data.
    template <class M> TypeBuilder& state(const std::string& name, M C::*member) {
        t_.fields.push_back(detail::makeField(name, member, false));
        return *this;
    }
    // Class-wide state (a static member): shown in dumps and script waits like a
    // field of every instance, never read from scene data.
    template <class M> TypeBuilder& shared(const std::string& name, M* value) {
        FieldInfo f;
        f.name = name;
        f.fillable = false;
        f.read = [](void*, const json&, LoadContext&) {};
        f.write = [value](const void*) { return Codec<M>::write(*value); };
        t_.fields.push_back(std::move(f));
        return *this;
    }
    TypeBuilder& op(const std::string& name, void (C::*fn)()) {
        t_.ops.push_back(
            {name, ArgKind::None, [fn](void* s, const OpArg&) { (static_cast<C*>(s)->*fn)(); }});
        return *this;
    }
    template <class A> TypeBuilder& op(const std::string& name, void (C::*fn)(A)) {
        t_.ops.push_back({name, detail::argKindOf<A>(), [fn](void* s, const OpArg& a) {
                              (static_cast<C*>(s)->*fn)(detail::argAs<A>(a));
                          }});
        return *this;
    }
    // Starts reading what a component will need as soon as its scene is read
    // (see TypeInfo::preload).
    TypeBuilder& preload(std::function<void(const json& fields, Vec3 worldScale)> fn) {
        t_.preload = std::move(fn);
        return *this;
    }
    // Takes the fields and operations of a registered base type.
    template <class B> TypeBuilder& inherit() {
        const TypeInfo& b = B::staticType();
        t_.fields.insert(t_.fields.begin(), b.fields.begin(), b.fields.end());
        t_.ops.insert(t_.ops.end(), b.ops.begin(), b.ops.end());
        return *this;
    }

  private:
    TypeInfo& t_;
};

namespace detail {
struct Registrar {
    Registrar(void (*fn)()) { fn(); }
};
} // namespace detail

// Plain records: Codec support for any struct registered with TR_RECORD.
template <class T> struct RecordTraits { static constexpr bool value = false; };
const RecordInfo* findRecord(std::string_view name);
template <class T> struct Codec<T, std::enable_if_t<RecordTraits<T>::value>> {
    static void read(const json& j, T& v, LoadContext& ctx) {
        const RecordInfo* r = findRecord(RecordTraits<T>::name());
        if (!j.is_object()) return ctx.error("expected an object");
        std::string base = ctx.field;
        for (auto it = j.begin(); it != j.end(); ++it) {
            const FieldInfo* f = r->findField(it.key());
            ctx.field = base + "." + it.key();
            if (!f)
                ctx.error("unknown field");
            else
                f->read(&v, it.value(), ctx);
        }
        ctx.field = base;
    }
    static json write(const T& v) {
        return writeFields(findRecord(RecordTraits<T>::name())->fields, &v);
    }
};

} // namespace tr

// Which hooks a type overrides: &T::onFrame names Component's member unless T
// (or a base between) declares its own. Expanded inside the type's own scope.
#define TR_HOOK_BIT(Type, fn, bit)                                                                 \
    (std::is_same_v<decltype(&Type::fn), void (::tr::Component::*)()> ? 0u : (bit))
#define TR_HOOKS_OF(Type)                                                                          \
    (TR_HOOK_BIT(Type, onFrame, ::tr::HookFrame) |                                                 \
     TR_HOOK_BIT(Type, onPhysicsStep, ::tr::HookPhysicsStep) |                                     \
     TR_HOOK_BIT(Type, onAfterFrame, ::tr::HookAfterFrame) |                                       \
     TR_HOOK_BIT(Type, onGui, ::tr::HookGui))

// Inside a component class: declares the type's registration and staticType().
#define TR_COMPONENT(Type)                                                                         \
  public:                                                                                          \
    static const ::tr::TypeInfo& staticType();                                                     \
    static void describe(::tr::TypeBuilder<Type>& t);                                              \
                                                                                                   \
  private:

// The body both registration macros share; MAKE sets the factory (or nothing).
#define TR_REGISTER_WITH(Type, MAKE)                                                               \
    const ::tr::TypeInfo& Type::staticType() {                                                     \
        static const ::tr::TypeInfo* info = [] {                                                   \
            ::tr::TypeInfo& t = ::tr::Registry::get().add(#Type);                                  \
            MAKE;                                                                                  \
            t.hooks = TR_HOOKS_OF(Type);                                                           \
            ::tr::TypeBuilder<Type> b(t);                                                          \
            Type::describe(b);                                                                     \
            return &t;                                                                             \
        }();                                                                                       \
        return *info;                                                                              \
    }                                                                                              \
    static ::tr::detail::Registrar trRegistrar_##Type([] { Type::staticType(); });                 \
    void Type::describe([[maybe_unused]] ::tr::TypeBuilder<Type>& t)

// In the component's .cpp: registers it and opens the body of describe().
#define TR_REGISTER(Type)                                                                          \
    TR_REGISTER_WITH(                                                                              \
        Type, t.make = [] { return std::unique_ptr<::tr::Component>(new Type()); })

// An abstract base: fields and hooks but no factory (scene data cannot add it).
#define TR_REGISTER_ABSTRACT(Type) TR_REGISTER_WITH(Type, (void)0)

// Plain record: in the header after the struct, TR_RECORD_DECL(Type); in a .cpp,
// TR_RECORD(Type) { r.field("wc", &Type::wc); }
#define TR_RECORD_DECL(Type)                                                                       \
    template <> struct tr::RecordTraits<Type> {                                                    \
        static constexpr bool value = true;                                                        \
        static const char* name() { return #Type; }                                                \
    };

#define TR_RECORD(Type)                                                                            \
    static void trDescribeRecord_##Type(::tr::RecordBuilder<Type>& r);                             \
    static ::tr::detail::Registrar trRecordRegistrar_##Type([] {                                   \
        ::tr::RecordBuilder<Type> b(::tr::Registry::get().addRecord(#Type));                       \
        trDescribeRecord_##Type(b);                                                                \
    });                                                                                            \
    static void trDescribeRecord_##Type([[maybe_unused]] ::tr::RecordBuilder<Type>& r)
