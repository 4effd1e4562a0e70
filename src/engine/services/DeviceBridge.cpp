/*
 * Forwards the four static bridge calls to one process-wide backend, at first a desktop one that
 * accepts a single chain of steps: find the two classes, read the activity field, pass the
 * activity to the identifier client, then ask the result for its id. Each desktop step recognises
 * its input by the description text that an earlier step put in the DeviceRef, so those texts
 * serve as type tags as well as error wording.
 */
#include "engine/services/DeviceBridge.h"

#include "engine/core/Engine.h"

namespace tr {

namespace {

// This build's own backend: no Android runtime, so the first step fails,
// unless a test identifier is set (see the header).
class DesktopBridge : public DeviceBridgeBackend {
  public:
    DeviceRef findClass(const std::string& name) override {
        std::string id = testIdentifier();
        if (id.empty())
            throw DeviceBridgeError(
                "device bridge: this desktop build has no Android runtime (class " + name +
                " not found)");
        if (name != DeviceBridge::kHostActivityClass &&
            name != DeviceBridge::kAdvertisingIdClientClass)
            throw DeviceBridgeError("device bridge: the desktop stand-in has no class " + name);
        // The handle only has to be non-null for isNull() to be false; no step here reads the
        // number in it. The "class " prefix is part of what staticField and callStatic compare, so
        // the texts must change together.
        return DeviceRef(std::make_shared<int>(0), "class " + name);
    }

    DeviceRef staticField(const DeviceRef& cls, const std::string& field) override {
        if (cls.isNull())
            throw DeviceBridgeError("device bridge: static field " + field + " of a null class");
        if (cls.description() != std::string("class ") + DeviceBridge::kHostActivityClass ||
            field != "currentActivity")
            throw DeviceBridgeError("device bridge: the desktop stand-in has no field " + field +
                                    " in " + cls.description());
        return DeviceRef(std::make_shared<int>(1), "the host activity");
    }

    DeviceRef callStatic(const DeviceRef& cls, const std::string& method,
                         const DeviceRef& arg) override {
        if (cls.isNull())
            throw DeviceBridgeError("device bridge: static method " + method + " of a null class");
        if (cls.description() != std::string("class ") + DeviceBridge::kAdvertisingIdClientClass ||
            method != "getAdvertisingIdInfo")
            throw DeviceBridgeError("device bridge: the desktop stand-in has no method " + method +
                                    " in " + cls.description());
        // Only null is refused here; the argument's description is not compared.
        if (arg.isNull())
            throw DeviceBridgeError("device bridge: getAdvertisingIdInfo needs the activity");
        return DeviceRef(std::make_shared<int>(2), "advertising-identifier info");
    }

    std::string callString(const DeviceRef& obj, const std::string& method) override {
        if (obj.isNull())
            throw DeviceBridgeError("device bridge: method " + method + " of a null object");
        if (obj.description() != "advertising-identifier info" || method != "getId")
            throw DeviceBridgeError("device bridge: the desktop stand-in has no method " + method +
                                    " in " + obj.description());
        // The setting is read again at this step, so clearing it after findClass succeeded ends in
        // an error, not an empty identifier.
        std::string id = testIdentifier();
        if (id.empty()) throw DeviceBridgeError("device bridge: no advertising identifier");
        return id;
    }

  private:
    static std::string testIdentifier() {
        Engine* e = Engine::current();
        // Without a running engine the result is empty, which findClass treats like an unset
        // setting.
        return e ? e->settings().getString("advertisingIdForTesting") : std::string();
    }
};

// Built on first use, and returned by reference so that setBackend can replace the pointer in
// place.
std::unique_ptr<DeviceBridgeBackend>& backend() {
    static std::unique_ptr<DeviceBridgeBackend> b = std::make_unique<DesktopBridge>();
    return b;
}

} // namespace

void DeviceBridge::setBackend(std::unique_ptr<DeviceBridgeBackend> b) {
    // The assignment destroys the previous backend, so it must not run from inside one of that
    // backend's own methods. A DeviceRef already handed out shares ownership of its handle and
    // keeps it.
    backend() = b ? std::move(b) : std::make_unique<DesktopBridge>();
}

DeviceRef DeviceBridge::findClass(const std::string& name) { return backend()->findClass(name); }

DeviceRef DeviceBridge::staticField(const DeviceRef& cls, const std::string& field) {
    return backend()->staticField(cls, field);
}

DeviceRef DeviceBridge::callStatic(const DeviceRef& cls, const std::string& method,
                                   const DeviceRef& arg) {
    return backend()->callStatic(cls, method, arg);
}

std::string DeviceBridge::callString(const DeviceRef& obj, const std::string& method) {
    return backend()->callString(obj, method);
}

} // namespace tr
