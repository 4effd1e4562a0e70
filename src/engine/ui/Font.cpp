/*
 * Turns UTF-8 text into textured quads. Font::get loads a face once per name; if that fails, info_
 * stays null and the metrics and drawing fall back to plain boxes. measure and draw both split
 * text with breakLines, which adds up advance per code point, so a measured size agrees with what
 * is drawn. draw then asks atlas for a baked size, which is rasterised and published on first use
 * and evicted when too many sizes pile up. Atlases, use clock and measured sizes are mutable
 * caches behind const methods.
 */
#include "engine/ui/Font.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"

// Private copy of the rasteriser: every function static, so no other user of
// stb in the program clashes with it.
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

namespace tr {

namespace {
constexpr const char* kFontDir = "/usr/share/fonts/truetype/dejavu/";
// Atlases bake at most this size; larger text scales the quads (slightly soft,
// but a 200 px heading would otherwise need a 16 MB atlas).
constexpr int kMaxBakePx = 96;
// Smaller text is baked at this size and shrunk: 3 px text uses the 6 px atlas with k = 0.5 in
// draw.
constexpr int kMinBakePx = 6;
// Counted per Font: a thirteenth size makes atlas drop the one unused for longest.
constexpr size_t kMaxAtlases = 12;
// Latin-1 without the control block, and the minus sign: enough for every text
// of the game. Glyphs are kept in this order, range after range.
struct GlyphRange {
    int first, count;
};
// Order matters: glyphIndex and the packing loop in atlas both add up the counts of earlier ranges
// to find where a range starts in Atlas::chars.
constexpr GlyphRange kRanges[] = {
    {32, 95},    // ' '..'~'
    {160, 96},   // NBSP..'ÿ'
    {0x2212, 1}, // the minus sign of time differences
};
constexpr int kRangeCount = static_cast<int>(std::size(kRanges));
// 95 + 96 + 1 = 192 slots, so a new range resizes the atlases without further edits.
constexpr int kGlyphCount = [] {
    int n = 0;
    for (const GlyphRange& r : kRanges)
        n += r.count;
    return n;
}();
// 63 - 32 = 31; this holds only while '?' lies in the first range, which has no glyphs before it.
constexpr int kQuestionMark = '?' - kRanges[0].first; // drawn for what no range holds

struct AlignName {
    TextAlign a;
    const char* name;
};
constexpr AlignName kAlignNames[] = {
    {TextAlign::TopLeft, "topLeft"},         {TextAlign::Top, "top"},
    {TextAlign::TopRight, "topRight"},       {TextAlign::Left, "left"},
    {TextAlign::Center, "center"},           {TextAlign::Right, "right"},
    {TextAlign::BottomLeft, "bottomLeft"},   {TextAlign::Bottom, "bottom"},
    {TextAlign::BottomRight, "bottomRight"},
};

// Decodes one UTF-8 code point at s[i]; a broken sequence reads as one '?'.
uint32_t decode(std::string_view s, size_t i, size_t& len) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    len = 1;
    if (c < 0x80) return c;
    int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    // len is still 1 on the early returns, so a caller steps over one byte and its loop always
    // advances. A two-byte lead that is the last byte of the text fails the bound and reads as
    // '?'.
    if (extra < 0 || i + static_cast<size_t>(extra) >= s.size()) return '?';
    // Keeps the payload bits of the lead byte: mask 0x1F, 0x0F or 0x07 for one, two or three
    // continuation bytes. For 'é' (C3 A9) that is 3, then (3 << 6) | 0x29 = 233.
    uint32_t cp = c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        unsigned char cc = b(i + k);
        if ((cc & 0xC0) != 0x80) return '?';
        cp = (cp << 6) | (cc & 0x3F);
    }
    len = static_cast<size_t>(extra) + 1;
    return cp;
}

// Position in Atlas::chars. 'é' (233) misses the first range, so before is 95 and the result is 95
// + 233 - 160 = 168. A code point in no range, a tab for instance, ends at '?'.
int glyphIndex(uint32_t cp) {
    int before = 0;
    for (const GlyphRange& r : kRanges) {
        if (cp >= static_cast<uint32_t>(r.first) && cp < static_cast<uint32_t>(r.first + r.count))
            return before + static_cast<int>(cp) - r.first;
        before += r.count;
    }
    return kQuestionMark;
}

// Metrics must use the same substitute as the drawn glyph, or text would be spaced for one
// character and show another.
uint32_t drawable(uint32_t cp) { return glyphIndex(cp) == kQuestionMark ? '?' : cp; }

std::string resolvePath(const std::string& name) {
    bool isFile = name.find('/') != std::string::npos ||
                  (name.size() > 4 && name.compare(name.size() - 4, 4, ".ttf") == 0);
    if (!isFile) return kFontDir + name + ".ttf";
    if (name[0] == '/') return name;
    if (Engine* e = Engine::current()) return e->assetPath(name);
    // With no current engine, the assets folder fixed at build time is used.
    return std::string(TRAILRIG_ASSETS_DIR) + "/" + name;
}
} // namespace

// ---- alignment codec --------------------------------------------------------------
void Codec<TextAlign>::read(const json& j, TextAlign& v, LoadContext& ctx) {
    if (j.is_string()) {
        std::string s = j.get<std::string>();
        for (auto& n : kAlignNames)
            if (s == n.name) {
                v = n.a;
                return;
            }
    }
    // v keeps its earlier value when the name is unknown or the JSON is not a string.
    ctx.error("expected an alignment: topLeft, top, topRight, left, center, right, bottomLeft, "
              "bottom or bottomRight");
}

json Codec<TextAlign>::write(const TextAlign& v) {
    for (auto& n : kAlignNames)
        if (n.a == v) return n.name;
    return "center";
}

// ---- faces and atlases -------------------------------------------------------------
struct Font::Face {
    stbtt_fontinfo info{};
    int ascent = 0, descent = 0, lineGap = 0;
};

struct Font::Atlas {
    int px = 0;
    std::string key;
    int width = 0, height = 0;
    std::vector<stbtt_packedchar> chars; // kGlyphCount, in the ranges' order
    uint64_t lastUse = 0;
};

// Aliases are resolved before the lookup, so "bold" and the full bold name share one entry. A font
// that failed to load is stored too, so its file is not read and logged again. References stay
// valid as the map grows, because it holds pointers and nothing here erases them.
Font& Font::get(const std::string& name) {
    static std::map<std::string, std::unique_ptr<Font>> fonts;
    std::string key = name;
    if (key.empty()) key = kRegular;
    if (key == "bold") key = kBold;
    auto it = fonts.find(key);
    if (it != fonts.end()) return *it->second;
    auto f = std::unique_ptr<Font>(new Font(key));
    f->load(resolvePath(key));
    return *fonts.emplace(key, std::move(f)).first->second;
}

Font::Font(std::string name) : name_(std::move(name)) {}
// Defined here because the header only declares Face and Atlas, and unique_ptr needs the full
// types to delete them.
Font::~Font() = default;

void Font::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (in) data_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    auto face = std::make_unique<Face>();
    // An unopened or empty file leaves data_ empty; the -1 then skips stbtt_InitFont, which would
    // read from it.
    int offset = data_.empty() ? -1 : stbtt_GetFontOffsetForIndex(data_.data(), 0);
    if (offset < 0 || !stbtt_InitFont(&face->info, data_.data(), offset)) {
        log("font '" + name_ + "' cannot be read from " + path + "; text shows as boxes");
        data_.clear();
        return;
    }
    stbtt_GetFontVMetrics(&face->info, &face->ascent, &face->descent, &face->lineGap);
    // Set last and only on success, since ok() and the fallbacks test this pointer. stb keeps
    // pointing into data_, so data_ must not change from here on.
    info_ = std::move(face);
}

// Finds or bakes the atlas for the rounded, clamped size; null when the glyphs do not fit even
// 2048 x 2048. The result stays valid until a later call evicts that atlas: growing the vector
// moves only the pointers it holds.
const Font::Atlas* Font::atlas(float px) const {
    int bake = std::clamp(static_cast<int>(std::lround(px)), kMinBakePx, kMaxBakePx);
    for (auto& a : atlases_)
        if (a->px == bake) {
            a->lastUse = ++useClock_;
            return a.get();
        }
    auto a = std::make_unique<Atlas>();
    a->px = bake;
    a->key = "font:" + name_ + "@" + std::to_string(bake);
    a->chars.resize(kGlyphCount);
    std::vector<unsigned char> gray;
    bool packed = false;
    // Tries 128, 256, 512, 1024 and 2048 until everything fits, each time on a freshly zeroed
    // bitmap.
    for (int side = 128; side <= 2048 && !packed; side *= 2) {
        a->width = side;
        a->height = side;
        gray.assign(static_cast<size_t>(side) * side, 0);
        stbtt_pack_context pc;
        if (!stbtt_PackBegin(&pc, gray.data(), side, side, 0, 1, nullptr)) break;
        stbtt_pack_range ranges[kRangeCount] = {};
        int before = 0;
        for (int k = 0; k < kRangeCount; ++k) {
            // STBTT_POINT_SIZE makes stb scale by the em square, as advance and lineHeight do. A
            // plain size would mean the height from ascent to descent, and glyphs would not match
            // their spacing.
            ranges[k].font_size = STBTT_POINT_SIZE(static_cast<float>(bake));
            ranges[k].first_unicode_codepoint_in_range = kRanges[k].first;
            ranges[k].num_chars = kRanges[k].count;
            ranges[k].chardata_for_range = a->chars.data() + before;
            before += kRanges[k].count;
        }
        packed = stbtt_PackFontRanges(&pc, data_.data(), 0, ranges, kRangeCount) != 0;
        stbtt_PackEnd(&pc);
    }
    if (!packed) {
        log("font '" + name_ + "': glyphs of size " + std::to_string(bake) +
            " do not fit an atlas");
        return nullptr;
    }
    auto img = std::make_shared<Image>();
    img->width = a->width;
    img->height = a->height;
    img->channels = 1; // white glyphs: the coverage is all there is
    img->rgba = std::move(gray);
    ImageRegistry::publish(a->key, img);
    if (atlases_.size() >= kMaxAtlases) {
        // A window resized many times would otherwise keep every size it passed.
        auto oldest = std::min_element(atlases_.begin(), atlases_.end(),
                                       [](auto& x, auto& y) { return x->lastUse < y->lastUse; });
        // The new atlas is not in the list yet, so it cannot be the one evicted. The key has to be
        // used before erase destroys it.
        ImageRegistry::publish((*oldest)->key, nullptr);
        atlases_.erase(oldest);
    }
    a->lastUse = ++useClock_;
    atlases_.push_back(std::move(a));
    return atlases_.back().get();
}

// ---- metrics -------------------------------------------------------------------------
float Font::lineHeight(float px) const {
    if (!info_) return px * 1.2f;
    float s = stbtt_ScaleForMappingEmToPixels(&info_->info, px);
    // stb gives descent as a negative number, so subtracting it adds the part below the baseline.
    return (info_->ascent - info_->descent + info_->lineGap) * s;
}

// One step of the pen, with the kerning towards next; next = 0 marks the end of a run and adds
// none.
float Font::advance(uint32_t cp, uint32_t next, float px) const {
    if (!info_) return px * 0.6f;
    float s = stbtt_ScaleForMappingEmToPixels(&info_->info, px);
    int adv = 0, lsb = 0;
    stbtt_GetCodepointHMetrics(&info_->info, static_cast<int>(drawable(cp)), &adv, &lsb);
    int kern = next ? stbtt_GetCodepointKernAdvance(&info_->info, static_cast<int>(drawable(cp)),
                                                    static_cast<int>(drawable(next)))
                    : 0;
    return (adv + kern) * s;
}

// Returns byte ranges in text order, at least one even for empty text. Only '\n' and spaces break,
// so a word wider than wrapWidth runs over. With characters 6 wide and wrapWidth 20, "ab cd"
// reaches 24 at 'c' and gives {0, 2, 12} and {3, 5, 12}.
std::vector<Font::Line> Font::breakLines(std::string_view text, float px, float wrapWidth) const {
    std::vector<Line> lines;
    auto widthOf = [&](size_t from, size_t to) {
        float w = 0;
        size_t len = 0;
        for (size_t i = from; i < to; i += len) {
            uint32_t cp = decode(text, i, len);
            size_t l2 = 0;
            uint32_t next = i + len < to ? decode(text, i + len, l2) : 0;
            w += advance(cp, next, px);
        }
        return w;
    };
    size_t start = 0, i = 0, len = 0;
    size_t lastSpace = std::string_view::npos;
    float w = 0;
    while (i < text.size()) {
        uint32_t cp = decode(text, i, len);
        if (cp == '\n') {
            lines.push_back({start, i, w});
            i += len;
            start = i;
            w = 0;
            lastSpace = std::string_view::npos;
            continue;
        }
        size_t l2 = 0;
        uint32_t next = i + len < text.size() ? decode(text, i + len, l2) : 0;
        float a = advance(cp, next, px);
        // The slack keeps a text laid out at its own measured width on one line.
        if (wrapWidth > 0 && cp != ' ' && w + a > wrapWidth + 0.01f &&
            lastSpace != std::string_view::npos) {
            // Break at the last space; the spaces themselves belong to no line.
            size_t end = lastSpace;
            while (end > start && text[end - 1] == ' ')
                --end;
            lines.push_back({start, end, widthOf(start, end)});
            start = lastSpace;
            while (start < text.size() && text[start] == ' ')
                ++start;
            // i has not moved: w becomes the width of the word's part already walked, and the
            // current character is tested again. With lastSpace cleared that test cannot break a
            // second time, so the loop goes on.
            w = widthOf(start, i);
            lastSpace = std::string_view::npos;
            continue;
        }
        if (cp == ' ') lastSpace = i;
        w += a;
        i += len;
    }
    // Runs whatever the text ends with: "a\n" gets a second, empty line that counts in the height.
    lines.push_back({start, text.size(), w});
    return lines;
}

Vec2 Font::measure(std::string_view text, float px, float wrapWidth) const {
    if (text.empty() || px <= 0) return {0, 0};
    // The GUI measures the same labels every frame: keep the answers.
    std::string key(text);
    // Both floats end the key as raw bytes of fixed length, so text and sizes cannot run into each
    // other.
    key.append(reinterpret_cast<const char*>(&px), sizeof px);
    key.append(reinterpret_cast<const char*>(&wrapWidth), sizeof wrapWidth);
    if (auto it = measured_.find(key); it != measured_.end()) return it->second;
    auto lines = breakLines(text, px, wrapWidth);
    float w = 0;
    for (auto& l : lines)
        w = std::max(w, l.width);
    Vec2 size{w, lineHeight(px) * static_cast<float>(lines.size())};
    if (measured_.size() >= kMaxMeasured) measured_.clear(); // a clock's ever new texts
    measured_.emplace(std::move(key), size);
    return size;
}

// ---- drawing ---------------------------------------------------------------------------
int Font::draw(DrawList& out, std::string_view text, float px, const GuiRect& box, TextAlign align,
               bool wrap, Vec4 color) const {
    if (text.empty() || px <= 0) return 0;
    auto lines = breakLines(text, px, wrap ? box.w : 0);
    float lh = lineHeight(px);
    float total = lh * static_cast<float>(lines.size());
    // Relies on the enum's order, three to a row: BottomRight is 8, giving col 2 and row 2.
    int col = static_cast<int>(align) % 3, row = static_cast<int>(align) / 3;
    float top = row == 0   ? box.y
                : row == 1 ? box.y + (box.h - total) * 0.5f
                           : box.y + box.h - total;
    float scale = info_ ? stbtt_ScaleForMappingEmToPixels(&info_->info, px) : 0;
    float ascent = info_ ? info_->ascent * scale : px * 0.9f;
    const Atlas* at = info_ ? atlas(px) : nullptr;
    // Stretches baked glyphs to the size asked for: 200 px text uses the 96 px atlas with k about
    // 2.08.
    float k = at ? px / static_cast<float>(at->px) : 1;
    int added = 0;
    for (size_t li = 0; li < lines.size(); ++li) {
        const Line& l = lines[li];
        float x = col == 0   ? box.x
                  : col == 1 ? box.x + (box.w - l.width) * 0.5f
                             : box.x + box.w - l.width;
        // Whole pixels keep small text sharp.
        x = std::floor(x + 0.5f);
        float baseline = std::floor(top + lh * static_cast<float>(li) + ascent + 0.5f);
        size_t len = 0;
        for (size_t i = l.begin; i < l.end; i += len) {
            uint32_t cp = decode(text, i, len);
            size_t l2 = 0;
            uint32_t next = i + len < l.end ? decode(text, i + len, l2) : 0;
            if (cp != ' ' && cp != 0xA0) {
                DrawQuad q;
                q.color = color;
                if (at) {
                    const stbtt_packedchar& g = at->chars[static_cast<size_t>(glyphIndex(cp))];
                    q.pos = {x + g.xoff * k, baseline + g.yoff * k};
                    q.size = {(g.xoff2 - g.xoff) * k, (g.yoff2 - g.yoff) * k};
                    q.texture = at->key;
                    q.uv = {g.x0 / static_cast<float>(at->width),
                            g.y0 / static_cast<float>(at->height),
                            g.x1 / static_cast<float>(at->width),
                            g.y1 / static_cast<float>(at->height)};
                } else if (!info_) {
                    // At 20 px the box is 10 wide and 14 high, stands on the baseline and starts 1
                    // px into an advance of 12.
                    q.pos = {x + px * 0.05f, baseline - px * 0.7f};
                    q.size = {px * 0.5f, px * 0.7f};
                }
                if (q.size.x > 0 && q.size.y > 0) {
                    out.add(q);
                    ++added;
                }
            }
            x += advance(cp, next, px);
        }
    }
    return added;
}

} // namespace tr
