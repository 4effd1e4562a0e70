/*
 * Turns scene JSON into typed field values and back, and holds the tables of registered types and
 * records that drive this. readFields matches each JSON key to a FieldInfo, whose read function
 * calls the Codec for the member's type. Bad input is reported through LoadContext and loading
 * carries on, so one run can collect many errors. Object and component references cannot be
 * resolved while objects are still being read, so their codecs queue a step with later(), and
 * runLater() must be called once the objects exist.
 */
#include "engine/core/Registry.h"

#include <cmath>
#include <limits>

#include "engine/core/Layers.h"
#include "engine/core/Object.h"

namespace tr {

// ---- load context -----------------------------------------------------------------------
void LoadContext::error(const std::string& what) {
    // Empty parts are left out. A full line reads: level.json: object 'Root/Door', component
    // 'Hinge', field 'speed': unknown field.
    std::string where;
    auto add = [&](const char* kind, const std::string& name) {
        if (!name.empty())
            where += (where.empty() ? "" : ", ") + std::string(kind) + " '" + name + "'";
    };
    add("object", objectPath);
    add("component", component);
    add("field", field);
    errors_.push_back((file.empty() ? std::string("<data>") : file) + ": " +
                      (where.empty() ? "" : where + ": ") + what);
}

// The current position is stored with the step, because the loader will have moved on by the time
// it runs.
void LoadContext::later(std::function<void(LoadContext&)> fn) {
    later_.emplace_back(where(), std::move(fn));
}

void LoadContext::runLater() {
    // Steps may queue further steps (a binding resolves its operation after its target).
    for (size_t i = 0; i < later_.size(); ++i) {
        Where saved = where();
        setWhere(later_[i].first);
        // Moved out before the call: fn may queue more steps, which can reallocate later_ and
        // would destroy the function while it runs. The loop uses an index for the same reason.
        auto fn = std::move(later_[i].second);
        fn(*this);
        setWhere(saved);
    }
    later_.clear();
}

// ---- codecs ----------------------------------------------------------------------------------
bool jsonToInt(const json& j, int& out) {
    // Unsigned values go first because is_number_integer() is true for them too, and a huge one
    // would wrap when read as int64_t. 3000000000 is refused here.
    if (j.is_number_unsigned()) {
        if (j.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int>::max()))
            return false;
        out = static_cast<int>(j.get<uint64_t>());
        return true;
    }
    if (j.is_number_integer()) {
        int64_t v = j.get<int64_t>();
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
            return false;
        out = static_cast<int>(v);
        return true;
    }
    if (!j.is_number_float()) return false;
    // A float is accepted when it is whole: 3.0 gives 3, while 3.5 is refused. NaN fails the
    // negated range test below.
    double d = j.get<double>();
    // The range test comes first: converting an out-of-range double is undefined.
    if (!(d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max()) ||
        std::floor(d) != d)
        return false;
    out = static_cast<int>(d);
    return true;
}

bool jsonToFloat(const json& j, float& out) {
    if (!j.is_number()) return false;
    double d = j.get<double>();
    // Written as a negated comparison so that NaN is refused along with infinities and doubles too
    // large for a float.
    if (!(std::fabs(d) <= std::numeric_limits<float>::max())) return false;
    out = static_cast<float>(d);
    return true;
}

// On failure v keeps the value it had, so a field's default survives a bad entry. The float, bool
// and string codecs do the same.
void Codec<int>::read(const json& j, int& v, LoadContext& ctx) {
    if (jsonToInt(j, v)) return;
    if (j.is_number())
        ctx.error("the number " + j.dump() + " is not a whole number from " +
                  std::to_string(std::numeric_limits<int>::min()) + " to " +
                  std::to_string(std::numeric_limits<int>::max()));
    else
        ctx.error("expected an integer, got " + std::string(j.type_name()));
}

void Codec<float>::read(const json& j, float& v, LoadContext& ctx) {
    if (jsonToFloat(j, v)) return;
    if (j.is_number())
        ctx.error("the number " + j.dump() + " is out of the range of a float");
    else
        ctx.error("expected a number, got " + std::string(j.type_name()));
}

void Codec<bool>::read(const json& j, bool& v, LoadContext& ctx) {
    if (j.is_boolean())
        v = j.get<bool>();
    else
        ctx.error("expected true or false, got " + std::string(j.type_name()));
}

void Codec<std::string>::read(const json& j, std::string& v, LoadContext& ctx) {
    if (j.is_string())
        v = j.get<std::string>();
    else
        ctx.error("expected a string, got " + std::string(j.type_name()));
}

namespace {
// Fills n consecutive floats starting at out. Elements are stored as they convert, so a bad third
// element leaves the first two written; callers that need all or nothing read into a local first,
// as the Quat codec does.
bool readFloats(const json& j, float* out, size_t n, LoadContext& ctx) {
    if (!j.is_array() || j.size() != n) {
        ctx.error("expected an array of " + std::to_string(n) + " numbers");
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if (!jsonToFloat(j[i], out[i])) {
            ctx.error("expected an array of " + std::to_string(n) +
                      " numbers within the float range");
            return false;
        }
    }
    return true;
}
} // namespace

void Codec<Vec2>::read(const json& j, Vec2& v, LoadContext& ctx) { readFloats(j, &v.x, 2, ctx); }
void Codec<Vec3>::read(const json& j, Vec3& v, LoadContext& ctx) { readFloats(j, &v.x, 3, ctx); }
void Codec<Vec4>::read(const json& j, Vec4& v, LoadContext& ctx) {
    // Colours may leave out alpha.
    if (j.is_array() && j.size() == 3) {
        // Three numbers mean an opaque colour: [1, 0, 0] becomes (1, 0, 0, 1).
        Vec3 c;
        if (readFloats(j, &c.x, 3, ctx)) v = Vec4(c, 1);
        return;
    }
    readFloats(j, &v.x, 4, ctx);
}

void Codec<Quat>::read(const json& j, Quat& v, LoadContext& ctx) {
    Vec3 e;
    if (readFloats(j, &e.x, 3, ctx)) v = fromEuler(e);
}
json Codec<Quat>::write(const Quat& v) {
    Vec3 e = toEuler(v);
    // Rounds to thousandths, so 89.99996 is written as 90. Adding 0.0f turns a negative zero into
    // a positive one.
    auto r = [](float x) { return std::round(x * 1000.0f) / 1000.0f + 0.0f; }; // no "-0"
    return json::array({r(e.x), r(e.y), r(e.z)});
}

void Codec<Curve>::read(const json& j, Curve& v, LoadContext& ctx) {
    // Accepts both a bare list of keys and an object holding the list under "keys".
    const json& keys = j.is_object() && j.contains("keys") ? j["keys"] : j;
    if (!keys.is_array())
        return ctx.error("expected a curve: a list of [time, value(, in, out)] keys");
    // Keys gather in a local list, so a bad key leaves v as it was.
    std::vector<CurveKey> out;
    for (auto& k : keys) {
        if (!k.is_array() || (k.size() != 2 && k.size() != 4)) {
            return ctx.error("expected a curve key [time, value] or [time, value, in, out]");
        }
        float x[4] = {};
        for (size_t i = 0; i < k.size(); ++i)
            if (!jsonToFloat(k[i], x[i]))
                return ctx.error("curve keys hold numbers within the float range only");
        CurveKey key;
        key.time = x[0];
        key.value = x[1];
        // Two-number keys keep the tangents and linear flag that CurveKey starts with; four-number
        // keys set both tangents and clear the flag. write() chooses the short or long form by
        // that flag.
        if (k.size() == 4) {
            key.inTangent = x[2];
            key.outTangent = x[3];
            key.linear = false;
        }
        out.push_back(key);
    }
    v = Curve(std::move(out));
}
json Codec<Curve>::write(const Curve& v) {
    json a = json::array();
    for (auto& k : v.keys())
        a.push_back(k.linear ? json::array({k.time, k.value})
                             : json::array({k.time, k.value, k.inTangent, k.outTangent}));
    return a;
}

void Codec<LayerMask>::read(const json& j, LayerMask& v, LoadContext& ctx) {
    if (j.is_number_unsigned() || j.is_number_integer()) {
        // -1 is the usual "every layer"; other negatives and wider numbers are mistakes.
        int64_t bits =
            j.is_number_unsigned() && j.get<uint64_t>() > UINT32_MAX ? -2 : j.get<int64_t>();
        // An unsigned number above 32 bits was mapped to -2 above, so it fails this test instead
        // of wrapping when read as int64_t.
        if (bits < -1 || bits > static_cast<int64_t>(UINT32_MAX))
            return ctx.error("a layer mask of " + j.dump() + " is out of the range of 32 bits");
        // -1 converts to 0xFFFFFFFF, which sets all 32 layer bits.
        v.bits = static_cast<uint32_t>(bits);
        return;
    }
    if (!j.is_array()) return ctx.error("expected a layer mask: a number or a list of layer names");
    // An empty list therefore means no layers. Names are combined by OR: layers 0 and 3 give 1 + 8
    // = 9. An unknown name stops the read, keeping the bits gathered so far.
    v.bits = 0;
    for (auto& n : j) {
        int layer = n.is_string() ? layerIndex(n.get<std::string>()) : -1;
        if (layer < 0) return ctx.error("unknown layer " + n.dump());
        v.bits |= 1u << layer;
    }
}

void Codec<ObjectRef>::read(const json& j, ObjectRef& v, LoadContext& ctx) {
    // Cleared first, so a null, mistyped or unresolved reference ends up null rather than keeping
    // an earlier value.
    v = nullptr;
    if (j.is_null()) return;
    if (!j.is_string())
        return ctx.error("expected an object reference (a path), got " +
                         std::string(j.type_name()));
    std::string path = j.get<std::string>();
    // The queued step writes through this pointer, so the field must not move in memory before
    // runLater(). The vector codec resizes before it reads its elements for that to hold.
    ObjectRef* target = &v;
    ctx.later([target, path](LoadContext& c) {
        Object* o = c.findObject(path);
        if (!o) return c.error("unresolved reference to object '" + path + "'");
        *target = o;
    });
}
// Writes the object's bare name, not its path, so the output for a nested object is not a path
// that read() could look up.
json Codec<ObjectRef>::write(const ObjectRef& v) { return v ? json(v->name()) : json(); }

// Splits at the last '#', so a '#' inside an object name survives: "A#1#Door" gives "A#1" and
// "Door". Without a '#', type comes back empty, meaning the first component that fits.
void splitComponentPath(const std::string& s, std::string& path, std::string& type) {
    auto hash = s.rfind('#');
    if (hash == std::string::npos) {
        path = s;
        type.clear();
    } else {
        path = s.substr(0, hash);
        type = s.substr(hash + 1);
    }
}

// A given type name must match and the component must also be castable to the field's type;
// components are tried in the order they were attached.
Component* findComponentForRef(Object* o, const std::string& typeName,
                               const std::function<bool(Component*)>& castable) {
    for (auto& c : o->components()) {
        if (!typeName.empty() && c->typeName() != typeName) continue;
        if (castable(c.get())) return c.get();
    }
    return nullptr;
}

json writeComponentRef(const Component* c) {
    if (!c) return json();
    return c->object()->name() + "#" + c->typeName();
}

// ---- registry ----------------------------------------------------------------------------------
const FieldInfo* RecordInfo::findField(std::string_view n) const {
    for (auto& f : fields)
        if (f.name == n) return &f;
    return nullptr;
}
const FieldInfo* TypeInfo::findField(std::string_view n) const {
    for (auto& f : fields)
        if (f.name == n) return &f;
    return nullptr;
}
const OpInfo* TypeInfo::findOp(std::string_view n) const {
    for (auto& o : ops)
        if (o.name == n) return &o;
    return nullptr;
}

// A function-local static is built on first use, so registrars that run during static
// initialisation in other source files find it ready.
Registry& Registry::get() {
    static Registry r;
    return r;
}

// Returns the existing entry when the name is already known. Entries are held by pointer, so the
// address that staticType() keeps stays valid as the map grows.
TypeInfo& Registry::add(const std::string& name) {
    auto& slot = types_[name];
    if (!slot) {
        slot = std::make_unique<TypeInfo>();
        slot->name = name;
    }
    return *slot;
}

const TypeInfo* Registry::find(std::string_view name) const {
    auto it = types_.find(name);
    return it == types_.end() ? nullptr : it->second.get();
}

RecordInfo& Registry::addRecord(const std::string& name) {
    auto& slot = records_[name];
    if (!slot) {
        slot = std::make_unique<RecordInfo>();
        slot->name = name;
    }
    return *slot;
}

const RecordInfo* Registry::findRecordInfo(std::string_view name) const {
    auto it = records_.find(name);
    return it == records_.end() ? nullptr : it->second.get();
}

// Never returns null. An unregistered record gets the empty info, so each key in its JSON is
// reported as an unknown field.
const RecordInfo* findRecord(std::string_view name) {
    static const RecordInfo empty;
    const RecordInfo* r = Registry::get().findRecordInfo(name);
    return r ? r : &empty;
}

// The map is ordered, so types come out sorted by name.
std::vector<const TypeInfo*> Registry::all() const {
    std::vector<const TypeInfo*> out;
    for (auto& [n, t] : types_)
        out.push_back(t.get());
    return out;
}

void readFields(const std::vector<FieldInfo>& fields, void* self, const json& j, LoadContext& ctx,
                const std::vector<std::string>& reserved) {
    for (auto it = j.begin(); it != j.end(); ++it) {
        bool skip = false;
        for (auto& r : reserved)
            skip = skip || r == it.key();
        if (skip) continue;
        ctx.field = it.key();
        const FieldInfo* f = nullptr;
        // The search runs to the end, so the last field of that name wins. inherit() inserts base
        // fields at the front, which lets a derived type's own field take precedence over one of
        // the same name.
        for (auto& fi : fields)
            if (fi.name == it.key()) f = &fi;
        // Fields added with state() or shared() exist but are not fillable, hence the separate
        // message.
        if (!f || !f->fillable)
            ctx.error(f ? "field is set by code, not by scene data" : "unknown field");
        else
            f->read(self, it.value(), ctx);
    }
    // Cleared so that later errors are not blamed on the last key read.
    ctx.field.clear();
}

// Includes the fields that only code sets. If a name occurs twice, the later field overwrites the
// earlier one, matching the choice readFields makes.
json writeFields(const std::vector<FieldInfo>& fields, const void* self) {
    json o = json::object();
    for (auto& f : fields)
        o[f.name] = f.write(self);
    return o;
}

} // namespace tr
