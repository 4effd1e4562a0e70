#include "state/levelload.h"

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/ui/Gui.h"
#include "state/DATA.h"

TR_REGISTER(levelload) {}

namespace {
std::string bootScene() { return tr::engine().settings().getString("bootScene", "boot"); }
} // namespace

void levelload::onSceneStart() {
    engine().setTimeScale(1);
    if (!DATA::gd) {
        failed("the level", "no game-state record names the scene to load");
        return;
    }
    const std::string& name = DATA::gd->levelToLoad;
    if (name == engine().sceneName()) {
        failed(name, "the loading scene cannot load itself");
        return;
    }
    // The name is not tested: a scene that does not exist is the loader's to report.
    request(name);
}

void levelload::request(const std::string& scene) {
    requested_ = scene;
    engine().loadScene(scene);
}

void levelload::onFrame() {
    if (!notice_.empty()) {
        if (fallback_.empty()) return;
        noticeLeft_ -= engine().unscaledDeltaTime();
        if (noticeLeft_ > 0) return;
        std::string next = std::move(fallback_);
        fallback_.clear();
        if (next == bootScene() && DATA::gd) {
            // The boot scene makes the record afresh from the save file and the
            // preferences: this one goes, its progress written first.
            DATA::gd->save();
            engine().destroy(DATA::gd->object());
        }
        request(next);
        return;
    }
    // Loads take effect at the end of the frame that asked: if this scene still
    // runs a frame later, the loader refused (and has logged why).
    if (!requested_.empty() && !engine().sceneLoadPending()) failed(requested_, "");
}

void levelload::failed(std::string what, const std::string& why) {
    const std::string boot = bootScene();
    if (what == boot) {
        fallback_.clear();
    } else if (what == "menu" || !DATA::gd) {
        fallback_ = boot;
    } else {
        fallback_ = "menu";
    }
    requested_.clear();
    std::string line = "levelload: '" + what + "' could not be loaded";
    if (!why.empty()) line += " (" + why + ")";
    if (fallback_.empty())
        line += "; nothing is left to go back to";
    else
        line += fallback_ == "menu" ? "; back to the menu" : "; starting again";
    tr::log(line);
    notice_ = "Could not load " + (what == "menu" ? std::string("the menu") : "\"" + what + "\"");
    if (!fallback_.empty())
        notice_ += fallback_ == "menu" ? ". Back to the menu." : ". Starting again.";
    noticeLeft_ = kNoticeSeconds;
}

void levelload::onGui() {
    if (notice_.empty()) return;
    tr::Gui* g = tr::Gui::current();
    if (!g) return;
    float w = static_cast<float>(g->screenWidth()), h = static_cast<float>(g->screenHeight());
    tr::GuiStyle s;
    s.font = "bold";
    s.fontSize = std::max(18, static_cast<int>(h / 24));
    s.alignment = tr::TextAlign::Center;
    // Under the loading screen's logo, which sits in the middle.
    g->label({0, h * 0.72f, w, h * 0.12f}, notice_, s);
}
