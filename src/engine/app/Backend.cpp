/*
 * Builds the frame loop's backends: the headless one directly, the window one through a factory
 * stored here at registration, or null when none was stored.
 */
#include "engine/app/Backend.h"

namespace tr {

namespace {
class HeadlessBackend final : public Backend {
  public:
    bool open(Engine&, std::string&) override { return true; }
    bool pollEvents(Engine&) override { return true; }
    double frameDelta() override { return 1.0 / 60.0; }
    bool headless() const override { return true; }
};

BackendFactory& windowFactory() {
    // Made on first use, since registration runs during static initialisation.
    static BackendFactory f;
    return f;
}
} // namespace

std::unique_ptr<Backend> makeHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }

void registerWindowBackend(BackendFactory f) { windowFactory() = std::move(f); }

std::unique_ptr<Backend> makeWindowBackend() {
    return windowFactory() ? windowFactory()() : nullptr;
}

} // namespace tr
