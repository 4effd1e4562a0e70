/*
 * Keeps the object tree, its placement and its components. Placement is stored relative to the
 * parent, and world values are worked out by climbing the parents on each call, so moving a parent
 * moves its children with no update to them. Changes go through markPlacementDirty, which raises a
 * version and notes watched objects. Until adopted_ is set, activity changes and attached
 * components are not passed to the engine.
 */
#include "engine/core/Object.h"
#include "engine/core/Registry.h"

#include <algorithm>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/PlacementWatch.h"

namespace tr {

Object::Object(std::string name) : handle_(HandleTable::acquire(this)), name_(std::move(name)) {}

Object::~Object() {
    // Forgets the bits of both masks while the object is still whole and its handle valid.
    if (watchedBy_ | notedBy_) PlacementWatch::forget(this, watchedBy_ | notedBy_);
    HandleTable::release(handle_);
}

Engine& Object::engine() const { return tr::engine(); }

Object* Object::root() {
    Object* o = this;
    while (o->parent_)
        o = o->parent_;
    return o;
}

void Object::setActive(bool on) {
    if (activeSelf_ == on) return;
    activeSelf_ = on;
    if (!adopted_) return; // staged by the loader: the engine computes activity on adoption
    // A root has no parent to switch it off, so its parent counts as active.
    refreshActivity(parent_ ? parent_->activeInHierarchy_ : true);
}

// Works out the effective state from the parent, the object's own flag and dying_. activeSelf_ is
// left alone, so a child that goes off with its parent comes back with it.
void Object::refreshActivity(bool parentActive) {
    bool now = parentActive && activeSelf_ && !dying_;
    bool changed = now != activeInHierarchy_;
    activeInHierarchy_ = now;
    if (changed && now) engine().objectActivated(this); // creation work, then switch-on
    if (changed)
        for (auto& c : components_)
            engine().componentLiveChanged(c.get());
    // Children see the new state; copy since creation work may re-parent.
    std::vector<Object*> kids = children_;
    // Reads activeInHierarchy_ again, not `now`, because the activation work above may have
    // changed it.
    for (Object* ch : kids)
        if (ch->parent_ == this) ch->refreshActivity(activeInHierarchy_);
}

// Does nothing when the new parent is this object or one below it. The world placement is read
// before unlinking, as it depends on the old parent.
void Object::setParent(Object* p, bool keepWorld) {
    if (p == parent_) return;
    for (Object* a = p; a; a = a->parent_)
        if (a == this) return; // would make a cycle
    Vec3 wp = position();
    Quat wr = rotation();
    unlinkFromParent();
    parent_ = p;
    if (p) p->children_.push_back(this);
    // unlinkFromParent took this branch's watch count off the old ancestors; here it is added to
    // the new ones, so each ancestor's count covers what is below it.
    for (Object* a = p; a && watchedBelow_; a = a->parent_)
        a->watchedBelow_ += watchedBelow_;
    // Only position and rotation are kept; the local scale stays as it is, so the size in the
    // world can change.
    if (keepWorld) {
        setPosition(wp);
        setRotation(wr);
    }
    markPlacementDirty();
    if (adopted_) refreshActivity(p ? p->activeInHierarchy_ : true);
}

Object* Object::findChild(std::string_view n) const {
    for (Object* c : children_)
        if (c->name_ == n) return c;
    return nullptr;
}

std::string Object::path() const { return parent_ ? parent_->path() + "/" + name_ : name_; }

void Object::unlinkFromParent() {
    if (!parent_) return;
    auto& sib = parent_->children_;
    sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
    // Has to run before parent_ is cleared, because the loop climbs through it.
    for (Object* a = parent_; a && watchedBelow_; a = a->parent_)
        a->watchedBelow_ -= watchedBelow_;
    parent_ = nullptr;
}

void Object::markPlacementDirty() {
    ++version_;
    if (watchedBelow_) noteMoved();
}

void Object::noteMoved() {
    // Picks the watchers not yet told: with watchedBy_ at binary 011 and notedBy_ at 001, only 010
    // is fresh. Repeated moves thus add no second note while the bit stays set.
    if (uint8_t fresh = watchedBy_ & uint8_t(~notedBy_)) {
        notedBy_ |= fresh;
        PlacementWatch::noteMoved(this, fresh);
    }
    // Branches with no watched object are skipped, which keeps moving a large tree cheap.
    for (Object* c : children_)
        if (c->watchedBelow_) c->noteMoved();
}

// Versions only go up, so a move of any ancestor changes the sum: 3 here and 5 in the parent give
// 8, then 9 once the parent moves.
uint64_t Object::placementVersion() const {
    uint64_t v = 0;
    for (const Object* o = this; o; o = o->parent_)
        v += o->version_;
    return v;
}

void Object::setLocalPosition(Vec3 p) {
    localPos_ = p;
    markPlacementDirty();
}
void Object::setLocalRotation(Quat q) {
    // Keeps the rotation a unit quaternion, which the inverse and matrix code here counts on.
    localRot_ = glm::normalize(q);
    markPlacementDirty();
}
void Object::setLocalScale(Vec3 s) {
    localScale_ = s;
    markPlacementDirty();
}

Vec3 Object::position() const { return parent_ ? parent_->toWorldPoint(localPos_) : localPos_; }

Quat Object::rotation() const {
    return parent_ ? glm::normalize(parent_->rotation() * localRot_) : localRot_;
}

void Object::setPosition(Vec3 p) { setLocalPosition(parent_ ? parent_->toLocalPoint(p) : p); }

void Object::setRotation(Quat q) {
    setLocalRotation(parent_ ? glm::inverse(parent_->rotation()) * q : q);
}

// Scales, rotates, then shifts, and hands the result to the parent. With position (1, 0, 0), scale
// 2 and no rotation, the local point (1, 0, 0) becomes (3, 0, 0).
Vec3 Object::toWorldPoint(Vec3 local) const {
    Vec3 p = localPos_ + localRot_ * (localScale_ * local);
    return parent_ ? parent_->toWorldPoint(p) : p;
}

// Undoes toWorldPoint in reverse order, outermost parent first: x = 3 in that example gives (3 -
// 1) / 2 = 1.
Vec3 Object::toLocalPoint(Vec3 world) const {
    Vec3 p = parent_ ? parent_->toLocalPoint(world) : world;
    Vec3 d = glm::inverse(localRot_) * (p - localPos_);
    // A flattened axis has scale 0; a tiny divisor takes its place to avoid dividing by zero.
    auto safe = [](float s) { return std::abs(s) < 1e-12f ? 1e-12f : s; };
    return {d.x / safe(localScale_.x), d.y / safe(localScale_.y), d.z / safe(localScale_.z)};
}

void Object::lookAt(Vec3 target, Vec3 upHint) {
    Vec3 d = target - position();
    // A target at the object's own position gives no direction, so the rotation is left alone.
    if (glm::length(d) < 1e-9f) return;
    setRotation(lookRotation(d, upHint));
}

Mat4 Object::worldMatrix() const {
    Mat4 m = glm::translate(Mat4(1), localPos_) * glm::mat4_cast(localRot_) *
             glm::scale(Mat4(1), localScale_);
    return parent_ ? parent_->worldMatrix() * m : m;
}

// The links are set before the engine or onCreate can see the component. `type` is kept by
// address, so it has to outlive the component. On an adopted but inactive object the component is
// registered only, and onCreate is not run here.
Component* Object::attach(std::unique_ptr<Component> c, const TypeInfo& type) {
    Component* raw = c.get();
    raw->object_ = this;
    raw->type_ = &type;
    raw->hooks_ = type.hooks;
    components_.push_back(std::move(c));
    if (adopted_) {
        engine().registerComponent(raw);
        if (activeInHierarchy_) {
            raw->created_ = true;
            raw->onCreate();
            engine().componentLiveChanged(raw);
        }
    }
    return raw;
}

Component* Object::addComponent(const std::string& typeName) {
    const TypeInfo* t = Registry::get().find(typeName);
    if (!t || !t->make) {
        log("addComponent: unknown component type '" + typeName + "' on '" + name_ + "'");
        return nullptr;
    }
    return attach(t->make(), *t);
}

Component* Object::getComponent(std::string_view typeName) const {
    // Dying components are passed over, so a replacement of the same type is found.
    for (auto& c : components_)
        if (!c->dying_ && c->typeName() == typeName) return c.get();
    return nullptr;
}

} // namespace tr
