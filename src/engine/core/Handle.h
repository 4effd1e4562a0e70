#pragma once
// Generation-checked handles. Every object and component owns one slot of a
// process-wide table; a handle names (slot, generation) and reads as empty once
// its target is destroyed, so nothing ever follows a dangling pointer.
#include <cstdint>
#include <vector>

namespace tr {

class Object;
class Component;

struct HandleId {
    uint32_t index = 0;
    uint32_t gen = 0; // 0 never names a live slot
    bool operator==(const HandleId&) const = default;
};

class HandleTable {
  public:
    static HandleId acquire(void* target);
    static void release(HandleId id);
    static void* get(HandleId id) {
        auto& s = slots();
        if (id.gen == 0 || id.index >= s.size()) return nullptr;
        const Slot& slot = s[id.index];
        return slot.gen == id.gen ? slot.ptr : nullptr;
    }

  private:
    struct Slot {
        void* ptr = nullptr;
        uint32_t gen = 1;
    };
    static std::vector<Slot>& slots();
    static std::vector<uint32_t>& freeList();
};

// Reference to an object; empty when unset or when the object was destroyed.
class ObjectRef {
  public:
    ObjectRef() = default;
    ObjectRef(std::nullptr_t) {}
    ObjectRef(const Object* o);
    Object* get() const { return static_cast<Object*>(HandleTable::get(id_)); }
    Object* operator->() const { return get(); }
    Object& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const ObjectRef& o) const { return get() == o.get(); }
    HandleId id() const { return id_; }

  private:
    HandleId id_;
};

// Reference to a component of type T (or derived); empty once it is destroyed.
template <class T> class Ref {
  public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(const T* c);
    template <class U> Ref(const Ref<U>& other) : Ref(other.get()) {}
    T* get() const { return static_cast<T*>(static_cast<Component*>(HandleTable::get(id_))); }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const Ref& o) const { return get() == o.get(); }
    HandleId id() const { return id_; }

  private:
    HandleId id_;
};

} // namespace tr
