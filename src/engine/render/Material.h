#pragma once
// Surface look of a mesh: colour, texture, emission (lamps), transparency
// (halos, gates) and whether light and fog shade it at all.
//
// Shared materials are JSON files under assets/materials/ and load once per
// run; a renderer's material field takes either such a path or an inline
// object with the same keys:
//   {"color": [r, g, b, a], "texture": "textures/x.png", "emissive": [r, g, b],
//    "transparent": false, "unlit": false}
// Materials are immutable once made: to change a look, switch the renderer to
// another material (cheap). Colours are in display (sRGB) values, 0..1.
#include <memory>
#include <string>

#include "engine/core/Math.h"
#include "engine/core/Registry.h"

namespace tr {

struct Material {
    Vec4 color{1};
    std::string texture;      // path under the assets folder; "" = untextured
    Vec3 emissive{0};         // added light, e.g. a lit lamp; not dimmed by the sun
    bool transparent = false; // blended with alpha, drawn after opaque things
    bool unlit = false;       // colour as given, no sun, ambient or fog
    std::string name;         // the asset path it came from; "" when made inline
};

using MaterialRef = std::shared_ptr<const Material>;

// Accepts "red", "materials/red" or "materials/red.json".
std::string materialAssetPath(const std::string& name);

class MaterialLibrary {
  public:
    // The shared material of that name, loaded on first use. nullptr with
    // `error` set when the file is missing or malformed.
    static MaterialRef load(const std::string& name, std::string* error = nullptr);
    // Fills a material from JSON; false with `error` naming the bad key.
    static bool parse(const json& j, Material& out, std::string& error);
    // A new material of its own.
    static MaterialRef make(Material m) { return std::make_shared<const Material>(std::move(m)); }
    // The one shared instance with exactly this look (made on first use).
    static MaterialRef shared(Material m);
    // The material of renderers that have none: plain light grey.
    static MaterialRef fallback();
    static void clearCache();
};

template <> struct Codec<MaterialRef> {
    static void read(const json& j, MaterialRef& v, LoadContext& ctx);
    static json write(const MaterialRef& v);
};

} // namespace tr
