/*
 * Steps a running engine through small scenes and checks which callbacks ran, in what order, and
 * which objects are still alive. Recorder components in the scenes leave entries such as "a:start"
 * in one list, events(), which is shared by the whole test. Loading already writes creation
 * entries there, so a test clears the list before the stretch it wants to measure. Handles are
 * taken before a destroy or a scene load and read afterwards, because a raw pointer could not tell
 * whether its object is gone.
 */
#include "core_components.h"

using coretest::events;
using Strings = std::vector<std::string>;

namespace {

class Lifecycle : public coretest::EngineTest {
  protected:
    // Events without the physics steps, whose count depends on frame timing.
    static Strings noSteps() {
        // Filters into a copy in the original order, so events() keeps its step entries and
        // positions in the result can be compared.
        Strings out;
        for (auto& e : events())
            if (e.find(":step") == std::string::npos) out.push_back(e);
        return out;
    }
};

TEST_F(Lifecycle, OrderWithinAFrameAndAcrossSceneStart) {
    ASSERT_TRUE(loadJson(R"({"objects": [
        {"name": "A", "components": [{"type": "Recorder", "label": "a"}],
         "children": [{"name": "B", "components": [{"type": "Recorder", "label": "b"}]}]}]})"));
    // A is created and switched on completely before its child B begins. No start entry appears
    // yet, since start work waits for the first frame.
    EXPECT_EQ(events(), (Strings{"a:create", "a:on", "b:create", "b:on"}));
    events().clear();
    engine->frame(1.0 / 30.0); // one physics step falls in this frame
    EXPECT_EQ(events(), (Strings{"a:start", "b:start", "a:step", "b:step", "a:frame", "b:frame",
                                 "a:after", "b:after", "a:gui", "b:gui"}));
}

TEST_F(Lifecycle, ObjectSwitchedOnLaterGetsCreationThenStartBeforeItsFirstFrame) {
    ASSERT_TRUE(loadJson(R"({"objects": [
        {"name": "Group", "active": false, "components": [{"type": "Recorder", "label": "g"}]}]})"));
    frames(2);
    EXPECT_TRUE(events().empty());
    engine->find("Group"); // inactive objects are not found by name
    EXPECT_EQ(engine->find("Group"), nullptr);
    engine->findIncludingInactive("Group")->setActive(true);
    EXPECT_EQ(events(), (Strings{"g:create", "g:on"}));
    events().clear();
    engine->frame(1.0 / 60.0);
    // Stops here when entries are missing, because the two index reads below would go past the
    // end.
    ASSERT_GE(noSteps().size(), 2u);
    EXPECT_EQ(noSteps()[0], "g:start");
    EXPECT_EQ(noSteps()[1], "g:frame");
}

TEST_F(Lifecycle, CreationWorkThatSwitchesOnAGroupCreatesItAtOnce) {
    ASSERT_TRUE(loadJson(R"({"objects": [
        {"name": "Handler", "components": [{"type": "Recorder", "label": "h", "activate": "Stage/Group"}]},
        {"name": "Stage", "children": [
            {"name": "Group", "active": false, "components": [{"type": "Recorder", "label": "g"}]}]},
        {"name": "Late", "components": [{"type": "Recorder", "label": "l"}]}]})"));
    // The group's creation runs inside the handler's creation or, when its parent is
    // adopted after the handler, before any scene start.
    auto pos = [&](const std::string& e) {
        // An entry that never happened gives events().size(), which is larger than any real index,
        // so a missing g:create fails the comparison with l:create.
        return std::find(events().begin(), events().end(), e) - events().begin();
    };
    EXPECT_LT(pos("h:create"), pos("g:create"));
    EXPECT_LT(pos("g:create"), pos("l:create"));
    events().clear();
    engine->frame(1.0 / 60.0);
    EXPECT_EQ(events()[0], "h:start");
    EXPECT_EQ(events()[1], "g:start");
}

TEST_F(Lifecycle, DisabledComponentIsCreatedButNotStartedUntilEnabled) {
    ASSERT_TRUE(loadJson(R"({"objects": [
        {"name": "A", "components": [{"type": "Recorder", "label": "a", "enabled": false}]}]})"));
    // Creation ignores the enabled flag, but "a:on" waits for it.
    EXPECT_EQ(events(), (Strings{"a:create"}));
    frames(2);
    EXPECT_EQ(events().size(), 1u);
    engine->find("A")->get<Recorder>()->setEnabled(true);
    engine->frame(1.0 / 60.0);
    // The list was not cleared, so a:create still comes from the load and the rest from enabling
    // and one frame.
    EXPECT_EQ(noSteps(), (Strings{"a:create", "a:on", "a:start", "a:frame", "a:after", "a:gui"}));
}

TEST_F(Lifecycle, DestroyTakesEffectAtTheEndOfTheFrameWithChildren) {
    ASSERT_TRUE(loadJson(R"({"objects": [
        {"name": "A", "components": [{"type": "Recorder", "label": "a", "destroyOnFrame": 2}],
         "children": [{"name": "B", "components": [{"type": "Recorder", "label": "b"}]}]}]})"));
    tr::Object* a = engine->find("A");
    tr::ObjectRef aRef = a, bRef = engine->find("B");
    tr::Ref<Recorder> bRec = bRef->get<Recorder>();
    // Uses up start and the first frame, so destroyOnFrame 2 falls into the measured frame.
    // Teardown there goes from child to parent.
    frames(1);
    events().clear();
    engine->frame(1.0 / 60.0); // A destroys itself in its frame work
    // Still there for the rest of that frame: b ran its frame, after and gui work.
    EXPECT_EQ(noSteps(), (Strings{"a:frame", "b:frame", "a:after", "b:after", "a:gui", "b:gui",
                                  "b:off", "b:destroy", "a:off", "a:destroy"}));
    EXPECT_FALSE(aRef);
    EXPECT_FALSE(bRef);
    EXPECT_FALSE(bRec);
    EXPECT_EQ(engine->findIncludingInactive("B"), nullptr);
    events().clear();
    frames(2);
    EXPECT_TRUE(events().empty());
}

TEST_F(Lifecycle, HandlesStayEmptyWhenTheirSlotIsReused) {
    tr::Object* o = engine->createObject("first");
    tr::ObjectRef ref = o;
    engine->destroy(o);
    // destroy() only marks the object; the handle empties once a frame has ended.
    frames(1);
    EXPECT_FALSE(ref);
    tr::Object* again = engine->createObject("second"); // likely takes the freed slot
    EXPECT_FALSE(ref);
    EXPECT_EQ(tr::ObjectRef(again)->name(), "second");
}

TEST_F(Lifecycle, SingleModeLoadKeepsOnlyKeptObjects) {
    tr::Object* kept = engine->createObject("Record");
    kept->add<Recorder>()->label = "kept";
    engine->keepAcrossSceneLoads(kept);
    // The child is never marked as kept itself. It survives through its parent, and the pointer
    // comparison below shows it is the same object, not a copy.
    tr::Object* kid = engine->createObject("KeptChild", kept);
    tr::ObjectRef gone = engine->createObject("Gone");
    ASSERT_TRUE(engine->loadSceneNow("core_probe"));
    EXPECT_EQ(engine->sceneName(), "core_probe");
    EXPECT_NE(engine->find("Record"), nullptr);
    EXPECT_EQ(engine->find("KeptChild"), kid);
    EXPECT_FALSE(gone);
    EXPECT_NE(engine->find("Probe"), nullptr);
    // A requested load happens at the end of the frame; the old scene's objects go.
    engine->loadScene("core_probe_next");
    tr::ObjectRef probe = engine->find("Probe");
    engine->frame(1.0 / 60.0);
    EXPECT_FALSE(probe);
    EXPECT_NE(engine->find("Other"), nullptr);
    EXPECT_NE(engine->find("Record"), nullptr);
}

TEST_F(Lifecycle, QuitWorkRunsOnceOnActiveObjects) {
    ASSERT_TRUE(loadJson(R"({"objects": [
        {"name": "A", "components": [{"type": "Recorder", "label": "a"}]},
        {"name": "Off", "active": false, "components": [{"type": "Recorder", "label": "off"}]}]})"));
    frames(1);
    events().clear();
    engine->quit();
    engine->frame(1.0 / 60.0);
    // A second frame after the quit would expose quit work that repeats.
    engine->frame(1.0 / 60.0);
    EXPECT_TRUE(engine->quitDone());
    EXPECT_EQ(std::count(events().begin(), events().end(), "a:quit"), 1);
    EXPECT_EQ(std::count(events().begin(), events().end(), "off:quit"), 0);
}

} // namespace
