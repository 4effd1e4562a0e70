#pragma once
// The "Ghost" row of the options panel: racing the best run on or off. On by
// default; kept in the preference store under "ghostOff" (1 = off, absent or
// 0 = on, like the music flag), written only when the player changes it.
#include "engine/core/Component.h"
#include "engine/core/Registry.h"
#include "engine/ui/UiText.h"

namespace tr {
class PreferenceStore;
}

class GhostOption : public tr::Component {
    TR_COMPONENT(GhostOption)
  public:
    static constexpr const char* kKey = "ghostOff";

    tr::Ref<tr::UiText> txtGhost; // "ON" or "OFF"

    void onSceneStart() override;
    // Bound to the row's button: switches the ghost on or off and stores it.
    void setGhost();

    static bool isOn(const tr::PreferenceStore* prefs);
    static const char* label(bool on) { return on ? "ON" : "OFF"; }
};
