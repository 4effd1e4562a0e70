/*
 * Read-only lookups over a finished graph; the pointers returned lead into its own containers.
 */
#include "engine/save/NrbfGraph.h"

namespace tr {

const NrbfGraph::Value* NrbfGraph::Class::member(const std::string& n) const {
    // Bounded by both sizes, so a name without a stored value gives nullptr.
    for (size_t i = 0; i < layout->memberNames.size() && i < values.size(); ++i)
        if (layout->memberNames[i] == n) return &values[i];
    return nullptr;
}

const NrbfGraph::Object* NrbfGraph::find(int32_t id) const {
    auto it = objects.find(id);
    return it == objects.end() ? nullptr : &it->second;
}

const NrbfGraph::Class* NrbfGraph::rootClass() const {
    // Id 0 marks a null root and skips the lookup.
    const Object* o = rootId ? find(rootId) : nullptr;
    return o ? std::get_if<Class>(o) : nullptr;
}

std::optional<std::vector<int32_t>> NrbfGraph::int32Elements(const Array& a) {
    if (a.lengths.size() != 1) return std::nullopt;
    // No lower bounds at all counts as starting at 0.
    if (!a.lowerBounds.empty() && a.lowerBounds[0] != 0) return std::nullopt;
    if (a.element.binary != NrbfBinaryType::Primitive ||
        a.element.primitive != NrbfPrimitive::Int32)
        return std::nullopt;
    std::vector<int32_t> out;
    out.reserve(a.elements.size());
    for (const Value& v : a.elements) {
        // The declared type does not bind the elements: a single null among them makes the whole
        // result nullopt.
        if (v.kind != Value::Kind::Primitive || v.primitive != NrbfPrimitive::Int32)
            return std::nullopt;
        out.push_back(v.asInt32());
    }
    return out;
}

std::string NrbfGraph::libraryName(const Class& c) const {
    auto it = libraries.find(c.libraryId());
    return it == libraries.end() ? std::string() : it->second;
}

} // namespace tr
