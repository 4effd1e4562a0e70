/*
 * Turns JSON into object trees in two passes. build makes the objects, attaches their components
 * and queues one Fill per block of fields; finish then reads those fields and resolves references,
 * once the objects of that file exist. A template runs both passes with its own context inside the
 * build of the object that uses it, so its values are in place before the instance's overrides
 * land on them. readFile feeds this from the cache, a prefetch worker or the disk. beginLoad has
 * to reset chain_, nesting_ and tooMany_ before a load, and one error is enough to empty the
 * result.
 */
#include "engine/core/Loader.h"

#include <algorithm>
#include <filesystem>

#include "engine/core/JsonText.h"
#include "engine/core/Layers.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"

namespace tr {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Field data waiting for finish. `data` points into the parsed JSON and is not a copy, so that
// JSON has to outlive the load; `where` keeps the place in the file for errors, since the context
// has moved on by the time the fields are read.
struct Loader::Fill {
    Component* component;
    const json* data;
    LoadContext::Where where;
};

Loader::Loader(std::string assetsDir) : dir_(std::move(assetsDir)) {}
// Destroying coming_ blocks until its workers have ended, because the last future of a std::async
// task waits for it.
Loader::~Loader() = default;

// Walks one segment at a time: for "Canvas/pnlStart" the slash is at 6, so "Canvas" is looked up
// among the roots, start becomes 7 and "pnlStart" is looked up among its children. The first match
// wins when siblings share a name, and a missing segment gives null.
Object* findByPath(const std::vector<Object*>& roots, const std::string& path) {
    size_t start = 0;
    Object* cur = nullptr;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        std::string seg =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!cur) {
            for (Object* r : roots)
                if (r->name() == seg) {
                    cur = r;
                    break;
                }
        } else {
            cur = cur->findChild(seg);
        }
        if (!cur) return nullptr;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return cur;
}

namespace {
void preloadShown(const json& objects, Vec3 scale, int depth);
} // namespace

// Tries the cache, then a worker's result, then the disk. The pointer stays good while further
// files are read, because map nodes do not move, but not after sweep or clearCache drops the
// entry. A file that fails to parse is not cached, so the next call reads it again.
const json* Loader::readFile(const std::string& rel, std::string& error) {
    auto it = cache_.find(rel);
    if (it != cache_.end()) {
        use_.mark(it->second.used);
        return &it->second.j;
    }
    json j;
    if (auto c = coming_.find(rel); c != coming_.end()) {
        // Blocks until the worker is done. The result is copied out before the erase, which may
        // destroy the shared state that get() refers to.
        Parsed p = c->second.get();
        coming_.erase(c);
        j = std::move(p.j);
        error = std::move(p.error);
    } else {
        j = parseJsonFile((fs::path(dir_) / rel).string(), error);
    }
    if (j.is_discarded()) return nullptr;
    Cached& c = cache_[rel];
    c.j = std::move(j);
    use_.mark(c.used);
    return &c.j;
}

// Waits out and drops a pending read of the same file, so that only the given JSON is left for it.
// `provided` exempts the entry from sweep, though not from clearCache.
void Loader::provideFile(const std::string& rel, nlohmann::json j) {
    if (auto c = coming_.find(rel); c != coming_.end()) {
        c->second.wait();
        coming_.erase(c);
    }
    Cached& c = cache_[rel];
    c.j = std::move(j);
    c.provided = true;
}

void Loader::clearCache() {
    for (auto& [rel, f] : coming_)
        f.wait();
    coming_.clear();
    cache_.clear();
}

// Must not run while a build or a queued Fill still points into the cache. erase hands back the
// next entry, so the iterator is advanced only when an entry is kept.
void Loader::sweep() {
    for (auto it = cache_.begin(); it != cache_.end();)
        if (!it->second.provided && !use_.keeps(it->second.used))
            it = cache_.erase(it);
        else
            ++it;
}

void Loader::prefetchScene(const std::string& name) {
    std::string rel = "scenes/" + name + ".json";
    if (cache_.count(rel) || coming_.count(rel)) return;
    std::string path = (fs::path(dir_) / rel).string();
    // The worker gets a copy of the path and never touches the loader's members, so cache_ and
    // coming_ need no lock; the result enters the cache when readFile collects it. After a failed
    // parse there is no object to preload from, and the error travels back in Parsed.
    coming_[rel] = std::async(std::launch::async, [path] {
                       Parsed p;
                       p.j = parseJsonFile(path, p.error);
                       if (p.j.is_object() && p.j.contains("objects"))
                           preloadShown(p.j["objects"], Vec3(1), 0);
                       return p;
                   }).share();
}

bool Loader::sceneExists(const std::string& name) const {
    return fs::exists(fs::path(dir_) / "scenes" / (name + ".json"));
}

namespace {
// Sets only the parts the JSON names, so an instance of a template keeps the root's placement for
// the rest. ctx.field follows the key being read so that errors can name it, and is put back at
// the end.
void readPlacement(const json& j, Object* o, LoadContext& ctx) {
    std::string saved = ctx.field;
    if (j.contains("position")) {
        ctx.field = "position";
        Vec3 p{0};
        Codec<Vec3>::read(j["position"], p, ctx);
        o->setLocalPosition(p);
    }
    if (j.contains("rotation")) {
        ctx.field = "rotation";
        Quat q{1, 0, 0, 0};
        Codec<Quat>::read(j["rotation"], q, ctx);
        o->setLocalRotation(q);
    }
    if (j.contains("scale")) {
        ctx.field = "scale";
        Vec3 s{1};
        Codec<Vec3>::read(j["scale"], s, ctx);
        o->setLocalScale(s);
    }
    ctx.field = saved;
}

// The keys build accepts. "comment" is allowed but not read; a new key handled in build has to be
// listed here too, or it is reported as unknown.
const std::vector<std::string> kObjectKeys = {"name",      "tag",        "layer",    "active",
                                              "position",  "rotation",   "scale",    "template",
                                              "overrides", "components", "children", "comment"};
} // namespace

// Needed before each load because tooMany_ stays set once raised: without the reset, the next load
// would build nothing.
void Loader::beginLoad() {
    chain_.clear();
    nesting_ = 0;
    tooMany_ = false;
}

// With chain_ holding A and B and `next` being A, this gives "A > B > A", which shows the loop in
// the error text.
std::string Loader::templateChain(const std::string& next) const {
    std::string s;
    for (auto& t : chain_)
        s += (s.empty() ? "" : " > ") + t;
    if (!next.empty()) s += (s.empty() ? "" : " > ") + next;
    return s;
}

// Builds the template first, then puts the object's own keys, components and children on top, and
// queues overrides last. Most bad values are reported and skipped so that one load can list many
// errors. Null means no object was built, with the reason already in ctx. `depth` counts templates
// only; nesting_ counts objects.
Object* Loader::build(const json& j, Object* parent, LoadResult& out, LoadContext& ctx,
                      std::vector<Fill>& fills, int depth) {
    if (tooMany_) return nullptr;
    std::string savedPath = ctx.objectPath;
    if (!j.is_object()) {
        ctx.error("an object must be a JSON object");
        return nullptr;
    }
    // Children are built by recursion: a bound keeps a deep file from overflowing the stack.
    struct Level {
        // Counts down again on every return path. The counter belongs to the loader, so objects
        // inside a template add to the levels around it: with a limit of 64, the 65th nested
        // object is refused.
        int& n;
        explicit Level(int& x) : n(++x) {}
        ~Level() { --n; }
    } level(nesting_);
    if (nesting_ > kMaxNesting) {
        ctx.error("objects nest deeper than " + std::to_string(kMaxNesting) + " levels");
        return nullptr;
    }
    std::string name = "Object";
    bool badName = j.contains("name") && !j["name"].is_string();
    if (j.contains("name") && !badName) name = j["name"].get<std::string>();
    // Set before the bad name is reported, so that the error carries this object's path, with
    // "Object" as its last part.
    ctx.objectPath = parent ? ctx.objectPath + "/" + name : name;
    if (badName) ctx.error("'name' must be a string, got " + std::string(j["name"].type_name()));

    Object* o = nullptr;
    if (j.contains("template")) {
        if (!j["template"].is_string()) {
            ctx.error("'template' must be a path string");
        } else {
            std::string path = j["template"].get<std::string>();
            // chain_ holds only the templates being built at this moment, so using one template
            // twice side by side is fine, while A using B using A is caught. In a scene the
            // outermost object has depth 0 and each template adds 1, so 16 templates can nest and
            // a 17th is refused.
            if (std::find(chain_.begin(), chain_.end(), path) != chain_.end())
                ctx.error("template '" + path + "' includes itself (" + templateChain(path) + ")");
            else if (depth >= kMaxTemplateDepth)
                ctx.error("templates nest deeper than " + std::to_string(kMaxTemplateDepth) +
                          " levels (" + templateChain(path) + ")");
            else
                buildTemplateInto(path, o, parent, out, ctx, depth + 1);
        }
    }
    // The object limit may have been hit inside the template. Objects already made stay in `out`
    // until the load's caller discards them because of the error.
    if (tooMany_) {
        ctx.objectPath = savedPath;
        return nullptr;
    }
    // No template, or one that gave no root: a plain object takes its place, so the remaining keys
    // and children are still checked for errors.
    if (!o) {
        // Checked before the object is made, so exactly kMaxObjects fit. The flag makes later
        // calls return at the top, which also means this error is reported once per load.
        if (out.objects.size() >= kMaxObjects) {
            tooMany_ = true;
            ctx.error("more than " + std::to_string(kMaxObjects) + " objects in one load" +
                      (chain_.empty() ? std::string() : " (templates " + templateChain() + ")"));
            ctx.objectPath = savedPath;
            return nullptr;
        }
        // Added before any child is built, which keeps parents ahead of children in the list. The
        // placement in the file is local, so setParent is told not to keep the world position.
        out.objects.push_back(std::make_unique<Object>(name));
        o = out.objects.back().get();
        if (parent) o->setParent(parent, false);
    }
    // For an instance this replaces the template root's name. The template's own references are
    // resolved by now, so they still go by the old name.
    o->setName(name);

    for (auto it = j.begin(); it != j.end(); ++it) {
        bool known = false;
        for (auto& k : kObjectKeys)
            known = known || k == it.key();
        if (!known) ctx.error("unknown key '" + it.key() + "'");
    }
    if (j.contains("tag")) {
        if (j["tag"].is_string())
            o->setTag(j["tag"].get<std::string>());
        else
            ctx.error("'tag' must be a string");
    }
    if (j.contains("layer")) {
        const json& l = j["layer"];
        int layer = -1;
        if (l.is_string())
            layer = layerIndex(l.get<std::string>());
        else if (!jsonToInt(l, layer))
            layer = -1;
        // Names and numbers share this check: 0 to 31 are accepted, while 32 and the -1 left by a
        // failed number are both reported.
        if (layer < 0 || layer > 31)
            ctx.error("unknown layer " + (l.is_primitive() ? jsonText(l) : l.type_name()));
        else
            o->setLayer(layer);
    }
    if (j.contains("active")) {
        if (j["active"].is_boolean())
            o->setActive(j["active"].get<bool>());
        else
            ctx.error("'active' must be true or false");
    }
    readPlacement(j, o, ctx);

    if (j.contains("components")) {
        const json& comps = j["components"];
        if (!comps.is_array())
            ctx.error("'components' must be an array");
        else
            for (auto& c : comps) {
                std::string type = c.is_object() && c.contains("type") && c["type"].is_string()
                                       ? c["type"].get<std::string>()
                                       : std::string();
                // Has to be set before ctx.where() is taken below, so that errors found later in
                // finish still name the component.
                ctx.component = type;
                const TypeInfo* t = type.empty() ? nullptr : Registry::get().find(type);
                if (type.empty())
                    ctx.error("a component needs a \"type\"");
                else if (!t || !t->make)
                    ctx.error("unknown component type");
                else {
                    // The object is not adopted yet, so attaching runs no creation work; the
                    // component gets its fields before the engine sees it. On an instance it joins
                    // the components that came from the template.
                    Component* comp = o->attach(t->make(), *t);
                    if (c.contains("enabled")) {
                        if (c["enabled"].is_boolean())
                            comp->setEnabled(c["enabled"].get<bool>());
                        else
                            ctx.error("'enabled' must be true or false");
                    }
                    fills.push_back({comp, &c, ctx.where()});
                }
                ctx.component.clear();
            }
    }
    if (j.contains("children")) {
        // `depth` is passed on unchanged, since children do not nest templates. On an instance
        // they follow the template's own children, and a child that fails leaves its error in ctx
        // while its siblings are still built.
        const json& kids = j["children"];
        if (!kids.is_array())
            ctx.error("'children' must be an array");
        else
            for (auto& k : kids)
                build(k, o, out, ctx, fills, depth);
    }
    if (j.contains("overrides") && j.contains("template")) {
        // Comes after the children, so a path can also reach a child this instance adds. The
        // template's own fields were filled before its build returned, so these values replace
        // them, and only for the fields they name.
        const json& ov = j["overrides"];
        if (!ov.is_object())
            ctx.error("'overrides' must be an object");
        else
            for (auto it = ov.begin(); it != ov.end(); ++it) {
                std::string p, type;
                splitComponentPath(it.key(), p, type);
                // For "Canvas/pnlStart#Image" the search starts among the instance's children; for
                // "#Image" the path is empty and the instance itself is meant. If the object has
                // several components of the type, the first is taken.
                Object* target = p.empty() ? o : findByPath(o->children(), p);
                ctx.component = type;
                if (!target)
                    ctx.error("override of unknown object '" + p + "'");
                else if (Component* comp = target->getComponent(type); !comp)
                    ctx.error("override of a component the object does not have");
                else if (!it.value().is_object())
                    ctx.error("an override holds an object of fields");
                else
                    fills.push_back({comp, &it.value(), ctx.where()});
                ctx.component.clear();
            }
    } else if (j.contains("overrides")) {
        ctx.error("'overrides' needs a 'template'");
    }
    ctx.objectPath = savedPath;
    return o;
}

// Uses a fresh context so that errors name the template's file and references stay within its
// root. `root` can be set even when this returns false, for instance after a bad field, which is
// why build looks at the object and not at the result.
bool Loader::buildTemplateInto(const std::string& path, Object*& root, Object* parent,
                               LoadResult& out, LoadContext& outer, int depth) {
    std::string err;
    const json* file = readFile(path + ".json", err);
    if (!file) {
        outer.error("template '" + path + "': " + err);
        return false;
    }
    if (!file->is_object() || !file->contains("root")) {
        outer.error("template '" + path + "' has no \"root\" object");
        return false;
    }
    LoadContext ctx;
    ctx.file = path + ".json";
    std::vector<Fill> fills;
    // Pushed only around the build, so chain_ lists exactly the templates that enclose the current
    // object.
    chain_.push_back(path);
    root = build((*file)["root"], parent, out, ctx, fills, depth);
    chain_.pop_back();
    // Filled here and not with the outer file, so that references are looked up below this root
    // and the outer overrides come later.
    if (root && !tooMany_) finish(out, ctx, fills, {root});
    for (auto& e : ctx.errors())
        outer.addError(e);
    return root != nullptr && ctx.ok();
}

// Fields are read in the order they were queued, so a later Fill for the same component wins. Only
// after all of them does the deferred work run, with the lookup in place.
void Loader::finish(LoadResult& out, LoadContext& ctx, std::vector<Fill>& fills,
                    const std::vector<Object*>& scope) {
    for (auto& f : fills) {
        ctx.setWhere(f.where);
        // "type" and "enabled" are named here because build has already dealt with them.
        readFields(f.component->type().fields, f.component, *f.data, ctx, {"type", "enabled"});
    }
    ctx.setWhere({});
    // Captures a copy of the scope: the context outlives this call, and a template passes a
    // temporary list.
    ctx.findObject = [scope](const std::string& p) { return findByPath(scope, p); };
    ctx.runLater();
}

namespace {
// A static inside the function is built on first use, so registrars in other source files can add
// checks during static initialisation, whatever their order.
std::vector<Loader::SceneCheck>& sceneChecks() {
    static std::vector<Loader::SceneCheck> checks;
    return checks;
}
} // namespace

void Loader::addSceneCheck(SceneCheck check) { sceneChecks().push_back(std::move(check)); }

namespace {
// Components of the objects a scene file shows, with their preload hooks, so
// workers start on the files they need while the scene is still being built.
// (Any thread: the hooks only start work of their own.)
void preloadShown(const json& objects, Vec3 scale, int depth) {
    // Works on JSON that build has not checked yet, so wrong shapes are passed over in silence and
    // build reports them. Templates are not opened, so their components get no preload from this
    // walk.
    if (!objects.is_array() || depth > 64) return;
    for (const json& o : objects) {
        // An inactive object hides everything below it, so its whole branch is skipped.
        if (!o.is_object() || (o.contains("active") && o["active"] == false)) continue;
        // Scales multiply down the tree, without signs: under a parent of [2, 2, 2], a child of
        // [1, -3, 1] hands its hooks [2, 6, 2]. Rotation is left out.
        Vec3 s = scale;
        if (auto it = o.find("scale"); it != o.end() && it->is_array() && it->size() == 3 &&
                                       (*it)[0].is_number() && (*it)[1].is_number() &&
                                       (*it)[2].is_number())
            s *=
                glm::abs(Vec3((*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>()));
        if (auto it = o.find("components"); it != o.end() && it->is_array())
            for (const json& c : *it) {
                if (!c.is_object() || !c.contains("type") || !c["type"].is_string()) continue;
                const TypeInfo* t = Registry::get().find(c["type"].get<std::string>());
                if (t && t->preload) t->preload(c, s);
            }
        if (auto it = o.find("children"); it != o.end()) preloadShown(*it, s, depth + 1);
    }
}
} // namespace

// Preloads run here even after prefetchScene has started them, so a hook can meet the same data
// twice. `j` has to stay alive until finish has read the fields it holds.
LoadResult Loader::loadSceneJson(const json& j, const std::string& file) {
    if (j.is_object() && j.contains("objects")) preloadShown(j["objects"], Vec3(1), 0);
    beginLoad();
    LoadResult out;
    LoadContext ctx;
    ctx.file = file;
    std::vector<Fill> fills;
    if (!j.is_object() || !j.contains("objects") || !j["objects"].is_array()) {
        ctx.error("a scene file holds {\"objects\": [...]}");
    } else {
        // All roots are built before finish runs, so a reference may point to an object in a later
        // root.
        for (auto& o : j["objects"])
            if (Object* r = build(o, nullptr, out, ctx, fills, 0)) out.roots.push_back(r);
        if (!tooMany_) finish(out, ctx, fills, out.roots);
        // Checks see only scenes that loaded without an error. The test is made once, so after one
        // check reports, the others still run.
        if (ctx.ok())
            for (auto& check : sceneChecks())
                check(out, ctx);
    }
    out.errors = ctx.errors();
    // roots points into objects, so both are emptied together and the caller gets the errors
    // alone.
    if (!out.ok()) {
        out.roots.clear();
        out.objects.clear();
    }
    return out;
}

LoadResult Loader::loadScene(const std::string& name) {
    std::string rel = "scenes/" + name + ".json", err;
    const json* j = readFile(rel, err);
    if (!j) {
        LoadResult r;
        r.errors.push_back(rel + ": " + err);
        return r;
    }
    return loadSceneJson(*j, rel);
}

// Goes straight to buildTemplateInto, so neither preload hooks nor scene checks run. The template
// itself is at depth 0, which leaves room for 16 more below it.
LoadResult Loader::loadTemplate(const std::string& path) {
    beginLoad();
    LoadResult out;
    LoadContext ctx;
    ctx.file = path + ".json";
    Object* root = nullptr;
    buildTemplateInto(path, root, nullptr, out, ctx, 0);
    out.errors = ctx.errors();
    if (root && out.errors.empty())
        out.roots.push_back(root);
    else {
        out.roots.clear();
        out.objects.clear();
    }
    return out;
}

std::vector<std::string> Loader::checkAll(int* filesChecked,
                                          const std::vector<std::string>& readElsewhere) {
    std::vector<std::string> errors;
    int n = 0;
    // Makes the check read from disk; files given by provideFile are dropped as well.
    clearCache();
    std::vector<fs::path> files;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (auto& e : fs::recursive_directory_iterator(dir_, ec))
        if (e.is_regular_file() && e.path().extension() == ".json") files.push_back(e.path());
    // Directory order is unspecified, so sorting keeps the order of the reports stable.
    std::sort(files.begin(), files.end());
    for (auto& p : files) {
        // Forward slashes on every platform, to match the names in `readElsewhere` and the cache
        // keys.
        std::string rel = fs::relative(p, dir_).generic_string();
        if (std::find(readElsewhere.begin(), readElsewhere.end(), rel) != readElsewhere.end())
            continue;
        std::string err;
        const json* j = readFile(rel, err);
        if (!j) {
            errors.push_back(rel + ": " + err);
            ++n;
            continue;
        }
        // loadTemplate adds the extension itself, so the 5 characters of ".json" are cut off:
        // "Cars/X.json" becomes "Cars/X". A broken template is reported again for each file that
        // uses it.
        LoadResult r;
        if (j->is_object() && j->contains("objects"))
            r = loadSceneJson(*j, rel);
        else if (j->is_object() && j->contains("root"))
            r = loadTemplate(rel.substr(0, rel.size() - 5));
        else
            continue; // settings and other data files
        // Counts scenes and templates, as the unreadable branch does for its files; other data
        // files never get here.
        ++n;
        errors.insert(errors.end(), r.errors.begin(), r.errors.end());
    }
    if (filesChecked) *filesChecked = n;
    return errors;
}

} // namespace tr
