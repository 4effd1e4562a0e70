#pragma once
// Scene object: name, tag, layer, own active flag, parent, placement and the
// components it owns. Create objects through the Engine (or scene data), never
// with new; destroy them with Engine::destroy, which takes effect at frame end.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Math.h"

namespace tr {

class Engine;

class Object {
  public:
    explicit Object(std::string name = "Object");
    ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    HandleId handle() const { return handle_; }
    ObjectRef ref() const { return ObjectRef(this); }

    const std::string& name() const { return name_; }
    void setName(std::string n) { name_ = std::move(n); }
    const std::string& tag() const { return tag_; }
    void setTag(std::string t) { tag_ = std::move(t); }
    bool hasTag(std::string_view t) const { return tag_ == t; }
    int layer() const { return layer_; }
    void setLayer(int l) { layer_ = l; }

    // ---- activity ------------------------------------------------------------
    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    // Switching on runs onCreate of components meeting the scene for the first
    // time (at once) and queues their onSceneStart; switching off reports it.
    void setActive(bool on);
    bool destroyed() const { return dying_; }

    // ---- hierarchy -------------------------------------------------------------
    Object* parent() const { return parent_; }
    const std::vector<Object*>& children() const { return children_; }
    Object* root();
    // Re-parents, keeping the world placement when keepWorld is set.
    void setParent(Object* p, bool keepWorld = true);
    Object* findChild(std::string_view name) const; // direct children only
    std::string path() const;                       // "Root/Child/..."

    // ---- placement (local to the parent) ---------------------------------------
    Vec3 localPosition() const { return localPos_; }
    Quat localRotation() const { return localRot_; }
    Vec3 localScale() const { return localScale_; }
    void setLocalPosition(Vec3 p);
    void setLocalRotation(Quat q);
    void setLocalScale(Vec3 s);
    // World placement.
    Vec3 position() const;
    Quat rotation() const;
    void setPosition(Vec3 p);
    void setRotation(Quat q);
    Vec3 up() const { return rotation() * kUp; }
    Vec3 forward() const { return rotation() * kForward; }
    Vec3 right() const { return rotation() * kRight; }
    Vec3 toWorldPoint(Vec3 local) const;
    Vec3 toLocalPoint(Vec3 world) const;
    Vec3 toWorldDirection(Vec3 local) const { return rotation() * local; }
    Vec3 toLocalDirection(Vec3 world) const { return glm::inverse(rotation()) * world; }
    void lookAt(Vec3 target, Vec3 upHint = kUp);
    Mat4 worldMatrix() const;
    // Bumped whenever this object's or an ancestor's placement changes.
    uint64_t placementVersion() const;

    // ---- components --------------------------------------------------------------
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
    template <class T> T* get() const {
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->dying_) return t;
        return nullptr;
    }
    // First T on this object or below it (depth first), active or not.
    template <class T> T* getInChildren() const {
        if (T* t = get<T>()) return t;
        for (Object* ch : children_)
            if (T* t = ch->getInChildren<T>()) return t;
        return nullptr;
    }
    template <class T> std::vector<T*> getAll() const {
        std::vector<T*> out;
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->dying_) out.push_back(t);
        return out;
    }
    // T's own header (with its TR_COMPONENT registration) must be included.
    template <class T> T* add() {
        return static_cast<T*>(attach(std::make_unique<T>(), T::staticType()));
    }
    Component* addComponent(const std::string& typeName); // nullptr if unknown
    Component* getComponent(std::string_view typeName) const;

    Engine& engine() const;

  private:
    friend class Engine;
    friend class Loader;
    friend class Component;
    friend class PlacementWatch;
    Component* attach(std::unique_ptr<Component> c, const TypeInfo& type);
    void refreshActivity(bool parentActive);
    void markPlacementDirty();
    void noteMoved();
    // Leaves the parent's children, taking the watches below along.
    void unlinkFromParent();

    HandleId handle_;
    std::string name_;
    std::string tag_;
    int layer_ = 0;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = false; // false until adopted by the engine
    bool adopted_ = false;
    bool dying_ = false;
    bool kept_ = false;
    Object* parent_ = nullptr;
    std::vector<Object*> children_;
    Vec3 localPos_{0};
    Quat localRot_{1, 0, 0, 0};
    Vec3 localScale_{1};
    uint64_t version_ = 1;
    // Placement watches (PlacementWatch.h): who watches this object, who has
    // noted its move already, and how many watches this subtree holds.
    uint8_t watchedBy_ = 0, notedBy_ = 0;
    uint32_t watchedBelow_ = 0;
    std::vector<std::unique_ptr<Component>> components_;
};

} // namespace tr
