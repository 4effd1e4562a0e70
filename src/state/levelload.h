#pragma once
// Loading-scene script: restores normal time (a level may be left paused at
// time scale 0) and loads the scene that DATA::gd->levelToLoad names. The
// loading scene lives for that one frame.
//
// When that scene fails to load (the engine has logged why) the player is not
// left on the loading screen: a short notice shows for kNoticeSeconds, then
// the game goes back to the menu, or starts again from the boot scene when the
// menu itself is what failed (or there is no record to route by). A fallback
// that fails in turn leads one step further back; once the boot scene has
// failed too the notice stays.
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Registry.h"

class levelload : public tr::Component {
    TR_COMPONENT(levelload)
  public:
    static constexpr float kNoticeSeconds = 2.5f;

    void onSceneStart() override;
    void onFrame() override;
    void onGui() override;

    const std::string& notice() const { return notice_; }

  private:
    void request(const std::string& scene);
    void failed(std::string what, const std::string& why);

    std::string requested_; // the scene asked for; still here a frame later: it failed
    std::string fallback_;  // where the notice leads once it has shown
    std::string notice_;
    float noticeLeft_ = 0;
};
