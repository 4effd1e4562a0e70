/*
 * Makes shared, read-only materials from JSON and converts material fields both ways. The codec
 * sends a string to load(), which caches by full file path, and an object through parse() to
 * shared(), which caches by look. Both maps hold strong references and have no lock, so materials
 * outlive their users and calls must not overlap across threads. clearCache() empties the file
 * cache alone.
 */
#include "engine/render/Material.h"

#include <cstdio>
#include <fstream>
#include <map>

#include "detail/AssetFile.h"

namespace tr {

namespace {
std::map<std::string, MaterialRef>& cache() {
    static std::map<std::string, MaterialRef> c;
    return c;
}

// Accepts n numbers, or three where four are wanted, with alpha then set to 1. It writes as it
// goes, so [1, 0, "x"] fails after changing two components; load() and the codec drop the whole
// material in that case.
bool readColor(const json& v, int n, float* out) {
    if (!v.is_array() || (v.size() != static_cast<size_t>(n) && !(n == 4 && v.size() == 3)))
        return false;
    for (size_t i = 0; i < v.size(); ++i) {
        if (!v[i].is_number()) return false;
        out[i] = v[i].get<float>();
    }
    if (n == 4 && v.size() == 3) out[3] = 1;
    return true;
}
} // namespace

// A name containing a slash keeps its folder: "props/lamp" becomes "props/lamp.json".
std::string materialAssetPath(const std::string& name) {
    std::string p = name;
    if (p.find('/') == std::string::npos) p = "materials/" + p;
    if (p.size() < 5 || p.compare(p.size() - 5, 5, ".json") != 0) p += ".json";
    return p;
}

bool MaterialLibrary::parse(const json& j, Material& m, std::string& error) {
    if (!j.is_object()) {
        error = "expected a material: a path or an object";
        return false;
    }
    // Keys absent from the object leave the material's values as they were, while an unknown key
    // fails, so a misspelt one is reported.
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& k = it.key();
        const json& v = it.value();
        bool ok = true;
        if (k == "color")
            ok = readColor(v, 4, &m.color.x);
        else if (k == "emissive")
            ok = readColor(v, 3, &m.emissive.x);
        else if (k == "texture") {
            ok = v.is_string() || v.is_null();
            if (ok) m.texture = v.is_string() ? v.get<std::string>() : std::string();
        } else if (k == "transparent") {
            ok = v.is_boolean();
            if (ok) m.transparent = v.get<bool>();
        } else if (k == "unlit") {
            ok = v.is_boolean();
            if (ok) m.unlit = v.get<bool>();
        } else {
            error = "unknown material key '" + k + "'";
            return false;
        }
        if (!ok) {
            error = "bad value for material key '" + k + "'";
            return false;
        }
    }
    return true;
}

MaterialRef MaterialLibrary::load(const std::string& name, std::string* error) {
    std::string rel = materialAssetPath(name);
    std::string full = detail::assetFile(rel);
    // The key is the full path, so short and long spellings of one name share an entry. Failures
    // are not stored, and the next call tries the file again.
    if (auto it = cache().find(full); it != cache().end()) return it->second;
    auto fail = [&](const std::string& why) -> MaterialRef {
        if (error) *error = why;
        return nullptr;
    };
    std::ifstream in(full);
    if (!in) return fail("material file " + rel + " not found");
    // The false turns exceptions off; bad JSON comes back as a discarded value.
    json j = json::parse(in, nullptr, false);
    if (j.is_discarded()) return fail("material file " + rel + " is not valid JSON");
    Material m;
    std::string why;
    if (!parse(j, m, why)) return fail(rel + ": " + why);
    // The codec's write() relies on this name to save a path instead of the values.
    m.name = rel;
    MaterialRef ref = make(std::move(m));
    cache()[full] = ref;
    return ref;
}

MaterialRef MaterialLibrary::fallback() {
    static MaterialRef m = [] {
        Material x;
        x.color = Vec4(0.8f, 0.8f, 0.8f, 1);
        return make(x);
    }();
    return m;
}

MaterialRef MaterialLibrary::shared(Material m) {
    // Inline materials with the same look share one instance, so scenes that
    // spell out a colour on every prop still batch by material.
    static std::map<std::string, MaterialRef> inlineCache;
    // Six significant digits decide what counts as the same look: 0.8 and 0.8000001 share one
    // instance. Seven such numbers fit the buffer with room to spare.
    char key[256];
    std::snprintf(key, sizeof key, "%.6g %.6g %.6g %.6g|%.6g %.6g %.6g|%d%d|", m.color.r, m.color.g,
                  m.color.b, m.color.a, m.emissive.r, m.emissive.g, m.emissive.b,
                  m.transparent ? 1 : 0, m.unlit ? 1 : 0);
    // Texture and name are joined as strings, outside the fixed buffer, so their length is not
    // limited by it.
    std::string k = key + m.texture + "|" + m.name;
    auto& slot = inlineCache[k];
    if (!slot) slot = make(std::move(m));
    return slot;
}

void MaterialLibrary::clearCache() { cache().clear(); }

void Codec<MaterialRef>::read(const json& j, MaterialRef& v, LoadContext& ctx) {
    if (j.is_null()) {
        v = nullptr;
        return;
    }
    std::string error;
    if (j.is_string()) {
        MaterialRef m = MaterialLibrary::load(j.get<std::string>(), &error);
        // On an error v keeps the value it had.
        if (!m) return ctx.error(error);
        v = m;
        return;
    }
    Material m;
    if (!MaterialLibrary::parse(j, m, error)) return ctx.error(error);
    v = MaterialLibrary::shared(std::move(m));
}

json Codec<MaterialRef>::write(const MaterialRef& v) {
    // Becomes JSON null, which read() turns back into an empty reference.
    if (!v) return nullptr;
    if (!v->name.empty()) return v->name;
    json j = {{"color", {v->color.r, v->color.g, v->color.b, v->color.a}},
              {"emissive", {v->emissive.r, v->emissive.g, v->emissive.b}},
              {"transparent", v->transparent},
              {"unlit", v->unlit}};
    // Left out when empty, as parse() starts from a material without a texture.
    if (!v->texture.empty()) j["texture"] = v->texture;
    return j;
}

} // namespace tr
