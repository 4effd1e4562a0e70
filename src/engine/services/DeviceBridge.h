#pragma once
// The bridge to the device's own (Android) classes, in four steps: find a class
// by name, read one of its static fields, call one of its static methods with
// one object argument, call a method of an object that returns a string. Each
// step throws DeviceBridgeError when it cannot be done; a caller stops at the
// first one.
//
// An Android build installs a backend over the device's runtime (setBackend).
// This desktop build has no such runtime: its own backend refuses the first
// step, unless the setting "advertisingIdForTesting" holds an identifier, in
// which case it stands in for the host activity and the advertising-identifier
// client alone and answers getId with that identifier.
#include <memory>
#include <stdexcept>
#include <string>

namespace tr {

class DeviceBridgeError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A reference to a class or an object on the device's side; empty is null.
class DeviceRef {
  public:
    DeviceRef() = default;
    DeviceRef(std::shared_ptr<void> handle, std::string description)
        : handle_(std::move(handle)), description_(std::move(description)) {}
    bool isNull() const { return !handle_; }
    const std::shared_ptr<void>& handle() const { return handle_; }
    // What it refers to, for error texts ("class org.example.Foo").
    const std::string& description() const { return description_; }

  private:
    std::shared_ptr<void> handle_;
    std::string description_;
};

// What a backend does for each step; throw DeviceBridgeError on failure.
class DeviceBridgeBackend {
  public:
    virtual ~DeviceBridgeBackend() = default;
    virtual DeviceRef findClass(const std::string& name) = 0;
    virtual DeviceRef staticField(const DeviceRef& cls, const std::string& field) = 0;
    virtual DeviceRef callStatic(const DeviceRef& cls, const std::string& method,
                                 const DeviceRef& arg) = 0;
    virtual std::string callString(const DeviceRef& obj, const std::string& method) = 0;
};

class DeviceBridge {
  public:
    // The engine's own activity class on Android, whose static field
    // "currentActivity" holds the running activity.
    static constexpr const char* kHostActivityClass = "org.trailrig.platform.HostActivity";
    // The device's advertising-identifier client (Google Play services).
    static constexpr const char* kAdvertisingIdClientClass =
        "com.google.android.gms.ads.identifier.AdvertisingIdClient";

    static DeviceRef findClass(const std::string& name);
    static DeviceRef staticField(const DeviceRef& cls, const std::string& field);
    static DeviceRef callStatic(const DeviceRef& cls, const std::string& method,
                                const DeviceRef& arg);
    static std::string callString(const DeviceRef& obj, const std::string& method);

    // Replaces the backend (an Android build, or a test); nullptr restores this
    // build's own.
    static void setBackend(std::unique_ptr<DeviceBridgeBackend> b);
};

} // namespace tr
