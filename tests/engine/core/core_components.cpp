// Components used only by the engine-core tests.
#include "core_components.h"

namespace coretest {

// The list is made at the first call, so it is ready whatever the order in which static objects
// are built. The fixture's SetUp clears it for each test.
std::vector<std::string>& events() {
    static std::vector<std::string> e;
    return e;
}

} // namespace coretest

TR_REGISTER(Recorder) {
    t.field("label", &Recorder::label);
    t.field("activate", &Recorder::activate);
    t.field("destroyOnFrame", &Recorder::destroyOnFrame);
    t.op("ping", &Recorder::ping);
}

void Recorder::note(const std::string& what) { coretest::events().push_back(label + ":" + what); }

void Recorder::onCreate() {
    // Noted before the other object is switched on, so this "create" stands ahead of whatever that
    // sets off.
    note("create");
    if (activate) activate->setActive(true);
}

void Recorder::onFrame() {
    note("frame");
    // Frames are counted only when destroyOnFrame is above zero; with 2, the object is destroyed
    // in its second frame, after that frame has been noted.
    if (destroyOnFrame > 0 && ++framesSeen == destroyOnFrame) engine().destroy(object());
}

TR_RECORD(WheelSpec) {
    r.field("radius", &WheelSpec::radius);
    r.field("driven", &WheelSpec::driven);
    r.field("hub", &WheelSpec::hub);
}

TR_REGISTER(Holder) {
    t.field("count", &Holder::count);
    t.field("ratio", &Holder::ratio);
    t.field("flag", &Holder::flag);
    t.field("text", &Holder::text);
    t.field("offset", &Holder::offset);
    t.field("turn", &Holder::turn);
    t.field("curve", &Holder::curve);
    t.field("mask", &Holder::mask);
    t.field("target", &Holder::target);
    t.field("peer", &Holder::peer);
    t.field("many", &Holder::many);
    t.field("wheels", &Holder::wheels);
    t.field("onPress", &Holder::onPress);
    t.state("hidden", &Holder::hidden);
}

TR_REGISTER(Waiter) {
    t.field("seconds", &Waiter::seconds);
    t.state("stage", &Waiter::stage);
}

tr::Routine Waiter::run() {
    stage = 1;
    co_await tr::waitSeconds(seconds);
    stage = 2;
    // This count is static, so it can be read after the Waiter is gone, and it carries over from
    // one Waiter to the next.
    ++resumedAfterWait;
    co_await tr::waitFrame();
    stage = 3;
}
