/*
 * Gives each component a handle for its whole life and passes its enable changes, routines and
 * timers to the current engine, which stores and runs them.
 */
#include "engine/core/Component.h"

#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"

namespace tr {

Component::Component() : handle_(HandleTable::acquire(this)) {}

Component::~Component() { HandleTable::release(handle_); }

const std::string& Component::typeName() const { return type_->name; }

Engine& Component::engine() const { return tr::engine(); }

void Component::setEnabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    // Before adoption only the flag is stored, so switching a component on or off during loading
    // runs no hook.
    if (object_ && object_->adopted_) tr::engine().componentLiveChanged(this);
}

bool Component::isLive() const {
    return enabled_ && !dying_ && object_ && object_->activeInHierarchy();
}

void Component::startRoutine(Routine r) { tr::engine().startRoutine(this, std::move(r)); }

void Component::repeat(std::function<void()> fn, float delay, float period) {
    tr::engine().addTimer(this, std::move(fn), delay, period);
}

} // namespace tr
