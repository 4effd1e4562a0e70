#pragma once
// Base of every scene component. The engine calls the hooks below at fixed
// moments of the frame (see Engine.h for the order). A component is owned by its
// object; keep Ref<T>/ObjectRef, never raw pointers, across frames.
#include <functional>
#include <string>

#include "engine/core/Handle.h"
#include "engine/core/Routine.h"

namespace tr {

class Object;
class Engine;
struct TypeInfo;
class Collider;      // physics
struct Collision;    // physics
struct PointerEvent; // input

// Which hooks a component type overrides; computed at registration so the
// engine dispatches each hook only to the components that have it.
enum Hook : uint32_t {
    HookFrame = 1u << 0,
    HookPhysicsStep = 1u << 1,
    HookAfterFrame = 1u << 2,
    HookGui = 1u << 3,
};

class Component {
  public:
    Component();
    virtual ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    Object* object() const { return object_; }
    const TypeInfo& type() const { return *type_; }
    const std::string& typeName() const;
    HandleId handle() const { return handle_; }

    bool enabled() const { return enabled_; }
    void setEnabled(bool on);
    // Enabled, object active in hierarchy, and not being destroyed.
    bool isLive() const;

    // ---- lifecycle hooks -------------------------------------------------
    // Once, when the object is first active in the hierarchy (even if disabled).
    virtual void onCreate() {}
    // Once, before the first frame or physics step in which it is live; for the
    // objects of a freshly loaded scene, after every object's onCreate.
    virtual void onSceneStart() {}
    virtual void onFrame() {}
    virtual void onPhysicsStep() {}
    virtual void onAfterFrame() {}
    virtual void onGui() {}
    virtual void onTriggerEnter(Collider* other) {}
    virtual void onTriggerStay(Collider* other) {}
    virtual void onTriggerLeave(Collider* other) {}
    virtual void onCollision(const Collision& c) {}
    virtual void onPointerDown(const PointerEvent& e) {}
    virtual void onPointerUp(const PointerEvent& e) {}
    virtual void onQuit() {}
    // Live state changed (enabled, or object activity); after onCreate only.
    virtual void onSwitchOn() {}
    virtual void onSwitchOff() {}
    // Just before the component is deleted, while its object is intact.
    virtual void onDestroy() {}
    // The app went to the background (a phone may kill it there).
    virtual void onBackground() {}

    // ---- timed work --------------------------------------------------------
    // Runs the routine's first step at once; it then resumes after the frame's
    // per-frame work when its wait is over, and ends with this component's object.
    void startRoutine(Routine r);
    // Calls fn after `delay` seconds of game time, then every `period` seconds.
    void repeat(std::function<void()> fn, float delay, float period);

  protected:
    Engine& engine() const;

  private:
    friend class Object;
    friend class Engine;
    friend class Loader;
    Object* object_ = nullptr;
    const TypeInfo* type_ = nullptr;
    HandleId handle_;
    bool enabled_ = true;
    bool created_ = false;
    bool started_ = false;
    bool startQueued_ = false;
    bool live_ = false; // last live state reported through onSwitchOn/Off
    bool dying_ = false;
    uint32_t hooks_ = 0;
};

template <class T>
Ref<T>::Ref(const T* c) : id_(c ? static_cast<const Component*>(c)->handle() : HandleId{}) {}

} // namespace tr
