/*
 * Keeps each watcher's slot bit and the subtree watch totals on objects in step with its own
 * counts, so moves reach watchers by slot. Only the first watch and last unwatch of an object
 * update it and its ancestors. Moves collect in a list until clear empties it and resets the noted
 * bits.
 */
#include "engine/core/PlacementWatch.h"

#include <algorithm>

#include "engine/core/Object.h"

namespace tr {

namespace {
// One process-wide table, like the layer names: objects know watchers by slot.
PlacementWatch* gSlots[PlacementWatch::kSlots] = {};
} // namespace

PlacementWatch::PlacementWatch() {
    for (int i = 0; i < kSlots; ++i)
        if (!gSlots[i]) {
            gSlots[i] = this;
            slot_ = i;
            return;
        }
}

PlacementWatch::~PlacementWatch() {
    if (slot_ < 0) return;
    uint8_t bit = uint8_t(1u << slot_);
    for (auto& [o, n] : counts_) {
        Object* obj = const_cast<Object*>(o);
        obj->watchedBy_ &= uint8_t(~bit);
        obj->notedBy_ &= uint8_t(~bit);
        for (Object* a = obj; a; a = a->parent_)
            --a->watchedBelow_;
    }
    gSlots[slot_] = nullptr;
}

void PlacementWatch::watch(Object* o) {
    // The count rises even without a slot, so watching() still answers correctly.
    if (!o || ++counts_[o] > 1 || slot_ < 0) return;
    o->watchedBy_ |= uint8_t(1u << slot_);
    for (Object* a = o; a; a = a->parent_)
        ++a->watchedBelow_;
}

void PlacementWatch::unwatch(Object* o) {
    auto it = counts_.find(o);
    if (it == counts_.end() || --it->second > 0) return;
    counts_.erase(it);
    if (slot_ < 0) return;
    uint8_t bit = uint8_t(1u << slot_);
    o->watchedBy_ &= uint8_t(~bit);
    if (o->notedBy_ & bit) {
        o->notedBy_ &= uint8_t(~bit);
        moved_.erase(std::remove(moved_.begin(), moved_.end(), o), moved_.end());
    }
    // Follows the current parents, so re-parenting must carry the totals along or the wrong
    // ancestors are decremented.
    for (Object* a = o; a; a = a->parent_)
        --a->watchedBelow_;
}

void PlacementWatch::clear() {
    if (slot_ >= 0) {
        uint8_t bit = uint8_t(1u << slot_);
        for (Object* o : moved_)
            o->notedBy_ &= uint8_t(~bit);
    }
    moved_.clear();
}

// Bit i of the mask selects slot i: 5 reaches slots 0 and 2.
void PlacementWatch::noteMoved(Object* o, uint8_t slots) {
    for (int i = 0; i < kSlots; ++i)
        if ((slots >> i) & 1u)
            if (PlacementWatch* w = gSlots[i]) w->moved_.push_back(o);
}

void PlacementWatch::forget(Object* o, uint8_t slots) {
    for (int i = 0; i < kSlots; ++i) {
        if (!((slots >> i) & 1u)) continue;
        PlacementWatch* w = gSlots[i];
        if (!w) continue;
        // Drops the whole count, however high, so the destructor won't dereference this object
        // later; ancestor totals stay unchanged here.
        w->counts_.erase(o);
        w->moved_.erase(std::remove(w->moved_.begin(), w->moved_.end(), o), w->moved_.end());
    }
}

} // namespace tr
