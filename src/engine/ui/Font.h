#pragma once
// Text for the overlay: a TrueType font baked into glyph atlases (one per pixel
// size, published in the ImageRegistry as "font:<name>@<px>"), measured and laid
// out into DrawList quads. Sizes are em sizes in pixels. Text is UTF-8; glyphs
// outside Latin-1 (but the minus sign, U+2212) show as '?'.
//
// A font file that cannot be read is reported once in the log; the font then
// still measures and draws, with a solid box for every visible character.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/Registry.h"
#include "engine/render/DrawList.h"
#include "engine/ui/GuiRect.h"

namespace tr {

// Where text sits inside its rectangle. JSON: "topLeft", "top", "topRight",
// "left", "center", "right", "bottomLeft", "bottom", "bottomRight".
enum class TextAlign {
    TopLeft,
    Top,
    TopRight,
    Left,
    Center,
    Right,
    BottomLeft,
    Bottom,
    BottomRight
};

template <> struct Codec<TextAlign> {
    static void read(const json& j, TextAlign& v, LoadContext& ctx);
    static json write(const TextAlign& v);
};

class Font {
  public:
    static constexpr const char* kRegular = "DejaVuSans";
    static constexpr const char* kBold = "DejaVuSans-Bold";

    // The font of that name, loaded on first use and kept for the process.
    // "" and "DejaVuSans" are the regular face, "bold" or "DejaVuSans-Bold" the
    // bold one; a name with '/' or ending in ".ttf" is a file (relative names
    // under the assets folder).
    static Font& get(const std::string& name);

    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    const std::string& name() const { return name_; }
    bool ok() const { return info_ != nullptr; }

    float lineHeight(float px) const;
    // Width and height of the text; wrapWidth > 0 breaks lines between words.
    Vec2 measure(std::string_view text, float px, float wrapWidth = 0) const;
    // Adds the glyph quads of `text`, aligned inside `box` (pixels). Returns the
    // number of quads added.
    int draw(DrawList& out, std::string_view text, float px, const GuiRect& box, TextAlign align,
             bool wrap, Vec4 color) const;

  private:
    struct Face;  // stb font info
    struct Atlas; // one baked size
    explicit Font(std::string name);
    void load(const std::string& path);
    const Atlas* atlas(float px) const;
    float advance(uint32_t cp, uint32_t next, float px) const;
    struct Line {
        size_t begin, end; // byte range
        float width;
    };
    std::vector<Line> breakLines(std::string_view text, float px, float wrapWidth) const;

    std::string name_;
    std::vector<unsigned char> data_;
    std::unique_ptr<Face> info_;
    mutable std::vector<std::unique_ptr<Atlas>> atlases_;
    mutable uint64_t useClock_ = 0;
    static constexpr size_t kMaxMeasured = 2048;
    mutable std::unordered_map<std::string, Vec2> measured_; // text, size, wrap -> size
};

} // namespace tr
