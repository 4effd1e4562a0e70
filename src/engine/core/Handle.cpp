/*
 * Hands out and takes back table slots: release changes the slot's generation before its index
 * joins the free list, so a handle kept from the earlier owner no longer matches once acquire
 * reuses that slot.
 */
#include "engine/core/Handle.h"

#include "engine/core/Object.h"

namespace tr {

std::vector<HandleTable::Slot>& HandleTable::slots() {
    static std::vector<Slot> s(1); // slot 0 is never handed out
    return s;
}

std::vector<uint32_t>& HandleTable::freeList() {
    static std::vector<uint32_t> f;
    return f;
}

HandleId HandleTable::acquire(void* target) {
    auto& s = slots();
    auto& f = freeList();
    uint32_t index;
    if (!f.empty()) {
        index = f.back();
        f.pop_back();
    } else {
        index = static_cast<uint32_t>(s.size());
        s.push_back({});
    }
    s[index].ptr = target;
    return {index, s[index].gen};
}

void HandleTable::release(HandleId id) {
    auto& s = slots();
    // A second release of the same handle stops here, so its index is not freed twice.
    if (id.gen == 0 || id.index >= s.size() || s[id.index].gen != id.gen) return;
    s[id.index].ptr = nullptr;
    if (++s[id.index].gen == 0) s[id.index].gen = 1;
    freeList().push_back(id.index);
}

ObjectRef::ObjectRef(const Object* o) : id_(o ? o->handle() : HandleId{}) {}

} // namespace tr
