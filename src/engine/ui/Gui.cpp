/*
 * Records GUI calls as nodes, lays them out and draws them, once per pass. Between beginPass and
 * endPass the calls append to nodes_, with stack_ holding the open groups; a button call answers
 * at once, from presses that beginPass settled. endPass gives the nodes their rectangles, copies
 * them into last_ and draws them. Pointer hits are looked up in last_, the layout of the pass
 * before, so a button has to have been through one pass before it can be pressed. Ids tie a button
 * in last_ to the same call in the next pass.
 */
#include "engine/ui/Gui.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Screen.h"
#include "engine/ui/Font.h"

// Sections: image sizes, current GUI, recording calls, presses, layout, drawing.
namespace tr {

namespace {
Gui* gCurrent = nullptr;

// ---- image sizes ------------------------------------------------------------------
// Natural size of a texture key: an in-memory image, or the header of a PNG
// under the assets folder. {0, 0} when unknown.
Vec2 imageSize(const std::string& key) {
    // Holds sizes read from files, the {0, 0} of a missing one included, so each key touches the
    // disk once. In-memory images are asked for first and not cached here, as another image may be
    // published under the same key.
    static std::map<std::string, Vec2> cache;
    if (key.empty()) return {0, 0};
    if (auto img = ImageRegistry::find(key))
        return {static_cast<float>(img->width), static_cast<float>(img->height)};
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    Vec2 size{0, 0};
    Engine* e = Engine::current();
    std::ifstream in(e ? e->assetPath(key) : std::string(TRAILRIG_ASSETS_DIR) + "/" + key,
                     std::ios::binary);
    // 24 bytes are enough: the signature takes 8, the chunk length 4, "IHDR" sits at 12 and the
    // width and height follow at 16 and 20, big-endian. Bytes 00 00 01 00 give 256.
    unsigned char h[24] = {};
    if (in && in.read(reinterpret_cast<char*>(h), sizeof h) && h[1] == 'P' && h[2] == 'N' &&
        h[3] == 'G' && h[12] == 'I' && h[13] == 'H' && h[14] == 'D' && h[15] == 'R') {
        auto be = [&](int o) {
            return static_cast<float>((uint32_t(h[o]) << 24) | (uint32_t(h[o + 1]) << 16) |
                                      (uint32_t(h[o + 2]) << 8) | uint32_t(h[o + 3]));
        };
        size = {be(16), be(20)};
    }
    cache[key] = size;
    return size;
}

// "ui/icons/play.png" gives "play"; findButton uses this to let a script name an image button
// briefly.
std::string stem(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string s = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = s.find_last_of('.');
    return dot == std::string::npos ? s : s.substr(0, dot);
}

// Indexed by the numeric value of a Kind, so the table must follow that enum's order and grow with
// it. topmostButton and findButton compare against "button".
const char* kindName(int k) {
    static const char* names[] = {"area",     "row", "column", "space",
                                  "flexible", "box", "label",  "button"};
    return names[k];
}

// pad is left, top, right, bottom. Sizes stop at 0: a width of 10 with 8 on both sides gives 0,
// not -6.
GuiRect inset(const GuiRect& r, const Vec4& pad) {
    return {r.x + pad.x, r.y + pad.y, std::max(0.0f, r.w - pad.x - pad.z),
            std::max(0.0f, r.h - pad.y - pad.w)};
}
} // namespace

// ---- current GUI ---------------------------------------------------------------------
// Calls that do not pair up are the caller's bug; say so once, not every frame.
void Gui::logOnce(const std::string& line) {
    if (said_.insert(line).second) log(line);
}

Gui::Gui() { gCurrent = this; }
// The newest Gui is the current one; destroying an older one must not unset it.
Gui::~Gui() {
    if (gCurrent == this) gCurrent = nullptr;
}
Gui* Gui::current() { return gCurrent; }
int Gui::screenWidth() const { return Screen::width(); }
int Gui::screenHeight() const { return Screen::height(); }

const GuiStyle& Gui::defaultLabelStyle() {
    // Overlays put short texts in small fixed rectangles: one line, running on.
    static const GuiStyle s = [] {
        GuiStyle d;
        d.wordWrap = false;
        return d;
    }();
    return s;
}

// ---- recording calls -----------------------------------------------------------------
int Gui::add(Node n) {
    bool layout = !n.placed && n.kind != Kind::Area;
    if (layout && stack_.empty()) {
        // Laid-out calls outside any area flow down the whole screen.
        Node a{Kind::Area};
        a.placed = true;
        a.rect = {0, 0, static_cast<float>(screenWidth()), static_cast<float>(screenHeight())};
        nodes_.push_back(a);
        stack_.push_back(static_cast<int>(nodes_.size()) - 1);
        implicitArea_ = true;
    }
    if (layout) {
        n.parent = stack_.back();
        // The size before the push is the index this node is about to get.
        nodes_[static_cast<size_t>(n.parent)].children.push_back(static_cast<int>(nodes_.size()));
    }
    if (n.kind == Kind::Button) {
        n.id = nextId(n);
        n.button = buttons_++;
    }
    nodes_.push_back(std::move(n));
    return static_cast<int>(nodes_.size()) - 1;
}

// An area opened inside another is not its child: it keeps its own rectangle and only sits on the
// stack, so after its endArea further calls flow into the outer one again.
int Gui::open(Node n) {
    if (n.kind == Kind::Area && implicitArea_) {
        // An explicit area ends the implicit screen-wide one.
        stack_.clear();
        implicitArea_ = false;
    }
    int i = add(std::move(n));
    stack_.push_back(i);
    return i;
}

// Refuses when nothing is open, when only the implicit area is left, or when the innermost group
// is of another kind. The stack is then left as it was: beginRow followed by endColumn logs a line
// and the row stays open.
void Gui::close(Kind k, const char* call) {
    if (stack_.empty() || (implicitArea_ && stack_.size() == 1) ||
        nodes_[static_cast<size_t>(stack_.back())].kind != k) {
        logOnce(std::string("gui: ") + call + " does not match the group that is open");
        return;
    }
    stack_.pop_back();
}

// Two buttons with the text "OK" get "OK|#0" and "OK|#1". The count restarts in beginPass, so a
// button keeps its id from pass to pass as long as its look and its place among look-alikes stay
// the same.
std::string Gui::nextId(const Node& n) {
    std::string key = n.text + "|" + n.image;
    int count = idCounts_[key]++;
    return key + "#" + std::to_string(count);
}

void Gui::box(const GuiRect& r, const std::string& text, const GuiStyle& s) {
    Node n{Kind::Box};
    n.placed = true;
    n.rect = r;
    n.style = s;
    n.text = text;
    add(std::move(n));
}
void Gui::imageBox(const GuiRect& r, const std::string& image, const GuiStyle& s) {
    Node n{Kind::Box};
    n.placed = true;
    n.rect = r;
    n.style = s;
    n.image = image;
    add(std::move(n));
}
void Gui::label(const GuiRect& r, const std::string& text, const GuiStyle& s) {
    Node n{Kind::Label};
    n.placed = true;
    n.rect = r;
    n.style = s;
    n.text = text;
    add(std::move(n));
}
bool Gui::button(const GuiRect& r, const std::string& text, const GuiStyle& s) {
    Node n{Kind::Button};
    n.placed = true;
    n.rect = r;
    n.style = s;
    n.text = text;
    // add has just given the node its id, and pressed looks it up among the presses of this pass.
    // The rectangle matters for pointer hits only after endPass has recorded it.
    return pressed(nodes_[static_cast<size_t>(add(std::move(n)))].id);
}
bool Gui::imageButton(const GuiRect& r, const std::string& image, const GuiStyle& s) {
    Node n{Kind::Button};
    n.placed = true;
    n.rect = r;
    n.style = s;
    n.image = image;
    return pressed(nodes_[static_cast<size_t>(add(std::move(n)))].id);
}

void Gui::beginArea(const GuiRect& r) {
    Node n{Kind::Area};
    n.placed = true;
    n.rect = r;
    open(std::move(n));
}
void Gui::beginArea(const GuiRect& r, const GuiStyle& background) {
    Node n{Kind::Area};
    n.placed = true;
    n.rect = r;
    n.style = background;
    n.styled = true;
    open(std::move(n));
}
void Gui::endArea() { close(Kind::Area, "endArea"); }
void Gui::beginRow(GuiSize size) {
    Node n{Kind::Row};
    n.size = size;
    open(std::move(n));
}
void Gui::endRow() { close(Kind::Row, "endRow"); }
void Gui::beginColumn(GuiSize size) {
    Node n{Kind::Column};
    n.size = size;
    open(std::move(n));
}
void Gui::endColumn() { close(Kind::Column, "endColumn"); }
void Gui::flexibleSpace() { add(Node{Kind::Flexible}); }
void Gui::space(float pixels) {
    Node n{Kind::Space};
    // A negative gap would pull the following siblings back over the earlier ones.
    n.space = std::max(0.0f, pixels);
    add(std::move(n));
}

// Shared by the calls without a rectangle. placed is not set here, so add hangs the item on the
// open group and place finds its rectangle later.
int Gui::addItem(Kind k, const GuiStyle& s, GuiSize size, const std::string& text,
                 const std::string& image) {
    Node n{k};
    n.style = s;
    n.text = text;
    n.image = image;
    n.size = size;
    return add(std::move(n));
}
void Gui::box(const std::string& text, const GuiStyle& s, GuiSize size) {
    addItem(Kind::Box, s, size, text, {});
}
void Gui::imageBox(const std::string& image, const GuiStyle& s, GuiSize size) {
    addItem(Kind::Box, s, size, {}, image);
}
void Gui::label(const std::string& text, const GuiStyle& s, GuiSize size) {
    addItem(Kind::Label, s, size, text, {});
}
bool Gui::button(const std::string& text, const GuiStyle& s, GuiSize size) {
    return pressed(nodes_[static_cast<size_t>(addItem(Kind::Button, s, size, text, {}))].id);
}
bool Gui::imageButton(const std::string& image, const GuiStyle& s, GuiSize size) {
    return pressed(nodes_[static_cast<size_t>(addItem(Kind::Button, s, size, {}, image))].id);
}

// ---- presses -----------------------------------------------------------------------------
void Gui::pointerEvent(Vec2 pos, bool down, int pointerId) {
    // Only queued; beginPass works out what was hit, in order of arrival.
    events_.push_back({pos, down, pointerId});
}

// Goes backwards because later nodes are drawn on top. Only buttons count, so a label or box drawn
// over a button does not stop the hit. Empty when there is none.
std::string Gui::topmostButton(Vec2 p) const {
    for (auto it = last_.rbegin(); it != last_.rend(); ++it)
        if (it->kind == "button" && it->rect.contains(p)) return it->id;
    return {};
}

bool Gui::capturesPointer(Vec2 p) const { return !topmostButton(p).empty(); }

void Gui::reset() {
    // Buttons of the old scene must not answer for look-alikes of the new one.
    last_.clear();
    // Events already queued are kept, but until the next endPass refills last_ they hit no button.
    active_.clear();
    pending_.clear();
    scripted_.clear();
}

// Settles the presses for the coming pass, scripted ones first. A press needs down and up of the
// same pointer on the same button id: going down on "OK|#0" and up beside it counts for nothing,
// and an up without a known down is ignored.
void Gui::beginPass() {
    pending_ = std::move(scripted_);
    // A moved-from vector has no promised content, so it is emptied explicitly.
    scripted_.clear();
    for (const Event& e : events_) {
        std::string hit = topmostButton(e.pos);
        if (e.down) {
            // Stored even when no button was hit, so a pointer that went down elsewhere and is
            // released over a button does not press it.
            active_[e.pointer] = hit;
        } else {
            auto it = active_.find(e.pointer);
            if (it != active_.end()) {
                if (!it->second.empty() && it->second == hit) pending_.push_back(hit);
                active_.erase(it);
            }
        }
    }
    events_.clear();
    nodes_.clear();
    stack_.clear();
    implicitArea_ = false;
    idCounts_.clear();
    buttons_ = 0;
}

bool Gui::pressed(const std::string& id) {
    auto it = std::find(pending_.begin(), pending_.end(), id);
    if (it == pending_.end()) return false;
    pending_.erase(it); // reported once
    return true;
}

const GuiRecord* Gui::findButton(const std::string& selector) const {
    char* end = nullptr;
    long index = std::strtol(selector.c_str(), &end, 10);
    // Only a selector that is a number to its last character counts as an index in call order. "3"
    // is therefore button 3, even if some button shows the text "3"; that one can still be named
    // by its id, "3|#0".
    bool numeric = !selector.empty() && end && *end == '\0';
    const GuiRecord* found = nullptr;
    for (const GuiRecord& r : last_) {
        if (r.kind != "button") continue;
        bool match = numeric ? r.button == index
                             : (r.text == selector || r.image == selector || r.id == selector ||
                                (!r.image.empty() && stem(r.image) == selector));
        if (match) found = &r; // later ones are drawn on top
    }
    return found;
}

// Checks against the last finished pass and queues the id; the next beginPass hands it to that
// button's call. The result only says that the button was there.
bool Gui::pressButton(const std::string& selector, std::string& error) {
    const GuiRecord* r = findButton(selector);
    if (!r) {
        error = "no GUI button '" + selector + "' in the last pass";
        return false;
    }
    scripted_.push_back(r->id);
    return true;
}

// ---- layout --------------------------------------------------------------------------------
bool Gui::horizontal(int parent) const {
    return parent >= 0 && nodes_[static_cast<size_t>(parent)].kind == Kind::Row;
}

// Whether a node takes a share of the spare length along the given axis. A group does so if a
// flexible space lies inside it along that axis: a row holding one stretches in width but not in
// height. An explicit size on that axis rules it out.
bool Gui::flexibleAlong(int i, bool horizontalAxis) const {
    const Node& n = nodes_[static_cast<size_t>(i)];
    if (n.kind == Kind::Flexible) return true;
    if (n.kind != Kind::Row && n.kind != Kind::Column) return false;
    if ((horizontalAxis ? n.size.width : n.size.height) > 0) return false;
    bool sameAxis = (n.kind == Kind::Row) == horizontalAxis;
    for (int c : n.children) {
        Kind k = nodes_[static_cast<size_t>(c)].kind;
        if (k == Kind::Flexible ? sameAxis : flexibleAlong(c, horizontalAxis)) return true;
    }
    return false;
}

// Size of image or text plus padding; width includes the padding, and 0 means no limit. An image
// of 200 x 100 in a width of 120 with 10 on both sides shrinks to 100 x 50.
Vec2 Gui::contentSize(const Node& n, float width) const {
    const GuiStyle& s = n.style;
    Vec2 pad{s.padding.x + s.padding.z, s.padding.y + s.padding.w};
    Vec2 c{0, 0};
    if (!n.image.empty()) {
        c = imageSize(n.image);
        float avail = width - pad.x;
        if (width > 0 && c.x > avail && c.x > 0) c = c * (std::max(0.0f, avail) / c.x);
    } else if (!n.text.empty()) {
        // At least 1, because Font takes a wrap width of 0 as no wrapping, and padding may use up
        // the whole width.
        float wrap = s.wordWrap && width > 0 ? std::max(1.0f, width - pad.x) : 0;
        c = Font::get(s.font).measure(n.text, s.pixelSize(), wrap);
    }
    return c + pad;
}

// Natural size; `width` > 0 is the width the node will get (text wraps to it).
Vec2 Gui::measure(int i, float width) const {
    const Node& n = nodes_[static_cast<size_t>(i)];
    switch (n.kind) {
    case Kind::Space:
        return horizontal(n.parent) ? Vec2{n.space, 0} : Vec2{0, n.space};
    case Kind::Flexible:
        return {0, 0};
    case Kind::Row:
    case Kind::Column: {
        Vec2 sum{0, 0};
        bool row = n.kind == Kind::Row;
        for (int c : n.children) {
            // Children of a row are measured without a limit, so their text stays unwrapped; a
            // column passes its width on.
            Vec2 m = measure(c, row ? 0 : width);
            const Node& cn = nodes_[static_cast<size_t>(c)];
            if (cn.size.width > 0) m.x = cn.size.width;
            if (cn.size.height > 0) m.y = cn.size.height;
            if (row)
                sum = {sum.x + m.x, std::max(sum.y, m.y)};
            else
                sum = {std::max(sum.x, m.x), sum.y + m.y};
        }
        if (n.size.width > 0) sum.x = n.size.width;
        if (n.size.height > 0) sum.y = n.size.height;
        return sum;
    }
    default: {
        // The size given in the call wins over the style's fixed width, which wins over the width
        // on offer. The last only limits wrapping and images: the result keeps the content's own
        // width.
        float w = n.size.width > 0         ? n.size.width
                  : n.style.fixedWidth > 0 ? n.style.fixedWidth
                                           : width;
        Vec2 m = contentSize(n, w);
        if (n.size.width > 0)
            m.x = n.size.width;
        else if (n.style.fixedWidth > 0)
            m.x = n.style.fixedWidth;
        if (n.size.height > 0)
            m.y = n.size.height;
        else if (n.style.fixedHeight > 0)
            m.y = n.style.fixedHeight;
        return m;
    }
    }
}

// Gives a node its rectangle and, for an area or group, spreads its children: one loop measures
// them, a second hands out positions once the spare length is known. Areas stack their children
// like a column.
void Gui::place(int i, const GuiRect& r) {
    Node& n = nodes_[static_cast<size_t>(i)];
    n.rect = r;
    if (n.kind != Kind::Area && n.kind != Kind::Row && n.kind != Kind::Column) return;
    GuiRect c = n.kind == Kind::Area && n.styled ? inset(r, n.style.padding) : r;
    bool row = n.kind == Kind::Row;
    size_t count = n.children.size();
    // main is the length along the group's axis, cross the one across it.
    std::vector<float> main(count), cross(count);
    std::vector<bool> flex(count);
    float used = 0;
    int flexCount = 0;
    for (size_t k = 0; k < count; ++k) {
        int ci = n.children[k];
        const Node& cn = nodes_[static_cast<size_t>(ci)];
        bool group = cn.kind == Kind::Row || cn.kind == Kind::Column;
        bool element = !group && cn.kind != Kind::Space && cn.kind != Kind::Flexible;
        flex[k] = flexibleAlong(ci, row);
        // In a row, nested groups get the full height while elements keep their own. An element is
        // measured again with its final width, since a given width may wrap its text into more
        // lines.
        if (row) {
            Vec2 m = measure(ci, 0);
            main[k] = cn.size.width > 0 ? cn.size.width : m.x;
            if (cn.size.height > 0)
                cross[k] = cn.size.height;
            else if (group)
                cross[k] = c.h;
            else
                cross[k] = element ? measure(ci, main[k]).y : 0;
        } else {
            // In a column, children take the full width unless the call or an element's style
            // fixes it, and the height follows from that width.
            float w = cn.size.width > 0                    ? cn.size.width
                      : element && cn.style.fixedWidth > 0 ? cn.style.fixedWidth
                                                           : c.w;
            cross[k] = (cn.kind == Kind::Space || cn.kind == Kind::Flexible) ? 0 : w;
            main[k] = cn.size.height > 0 ? cn.size.height : measure(ci, w).y;
        }
        if (cn.kind == Kind::Flexible) main[k] = 0;
        used += main[k];
        if (flex[k]) ++flexCount;
    }
    // In a row 300 wide, two buttons of 80 and two flexible spaces leave 140, so 70 for each
    // space. A flexible group gets its share on top of its natural length. When the children are
    // too long the share is 0, nothing shrinks, and they run past the edge.
    float extra =
        flexCount ? std::max(0.0f, (row ? c.w : c.h) - used) / static_cast<float>(flexCount) : 0;
    float at = row ? c.x : c.y;
    for (size_t k = 0; k < count; ++k) {
        float len = main[k] + (flex[k] ? extra : 0);
        GuiRect cr = row ? GuiRect{at, c.y, len, cross[k]} : GuiRect{c.x, at, cross[k], len};
        place(n.children[k], cr);
        at += len;
    }
}

// ---- drawing ----------------------------------------------------------------------------------
void Gui::drawNode(const Node& n, DrawList& out) const {
    // Rows, columns, spaces and areas without a style only shape the layout and draw nothing.
    bool isElement = n.kind == Kind::Box || n.kind == Kind::Label || n.kind == Kind::Button;
    if (!isElement && !(n.kind == Kind::Area && n.styled)) return;
    const GuiStyle& s = n.style;
    float shade = 1;
    // active_ changes only on down and up, so a held button stays dark while the pointer slides
    // off it.
    if (n.kind == Kind::Button)
        for (auto& [pointer, id] : active_)
            if (id == n.id) shade = 0.8f; // held down on it
    if (!s.background.empty()) {
        DrawQuad q;
        q.pos = n.rect.pos();
        q.size = n.rect.size();
        q.texture = s.background;
        q.color = s.backgroundColor * Vec4(shade, shade, shade, 1);
        out.add(q);
    }
    if (n.kind == Kind::Area) return;
    GuiRect c = inset(n.rect, s.padding);
    if (!n.image.empty()) {
        Vec2 sz = imageSize(n.image);
        // An image of unknown size is stretched over the whole content rectangle.
        Vec2 fit = c.size();
        if (sz.x > 0 && sz.y > 0) {
            // Keep the image's shape, as large as the content rectangle allows.
            float k = std::min(c.w / sz.x, c.h / sz.y);
            fit = sz * k;
        }
        int col = static_cast<int>(s.alignment) % 3, row = static_cast<int>(s.alignment) / 3;
        DrawQuad q;
        // Columns 0, 1 and 2 take none, half or all of the spare width: with 30 to spare the
        // offset is 0, 15 or 30. Rows do the same with the height.
        q.pos = {c.x + (c.w - fit.x) * 0.5f * static_cast<float>(col),
                 c.y + (c.h - fit.y) * 0.5f * static_cast<float>(row)};
        q.size = fit;
        q.texture = n.image;
        q.color = Vec4(shade, shade, shade, 1);
        out.add(q);
    }
    if (!n.text.empty())
        Font::get(s.font).draw(out, n.text, s.pixelSize(), c, s.alignment, s.wordWrap, s.textColor);
}

void Gui::endPass(DrawList* out) {
    // The implicit area may stay open, since no caller opened it and none could close it.
    if (!stack_.empty() && !(implicitArea_ && stack_.size() == 1))
        logOnce("gui: a pass ended with a group or area still open");
    // Only nodes without a parent start here, with the rectangle they were given; place reaches
    // the others through their children.
    for (size_t i = 0; i < nodes_.size(); ++i)
        if (nodes_[i].parent < 0) place(static_cast<int>(i), nodes_[i].rect);
    last_.clear();
    last_.reserve(nodes_.size());
    // Call order is also the drawing order and the order of last_, which the search in
    // topmostButton relies on.
    for (const Node& n : nodes_) {
        GuiRecord r;
        r.kind = kindName(static_cast<int>(n.kind));
        r.rect = n.rect;
        r.text = n.text;
        r.image = n.image;
        bool element = n.kind == Kind::Box || n.kind == Kind::Label || n.kind == Kind::Button;
        r.fontSize = element ? n.style.pixelSize() : 0;
        r.id = n.id;
        r.button = n.button;
        last_.push_back(std::move(r));
        // Without a draw list the pass is still laid out and recorded, so its buttons can be hit.
        if (out) drawNode(n, *out);
    }
    pending_.clear(); // a press no button claimed in its pass is dropped
    nodes_.clear();
    stack_.clear();
}

} // namespace tr
