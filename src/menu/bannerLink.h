#pragma once
// Behind a banner button: reads the web address from the build setting named
// by `setting` (for example "bannerUrl1" in assets/settings.json, or --set
// bannerUrl1=...) and hands it to MainMenu::clickBanner. An empty or missing
// setting opens nothing and says so in the log.
//
//   {"type": "bannerLink", "setting": "bannerUrl1", "menu": "GENERAL#MainMenu"}
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Registry.h"

class MainMenu;

class bannerLink : public tr::Component {
    TR_COMPONENT(bannerLink)
  public:
    std::string setting;
    tr::Ref<MainMenu> menu;

    void open();
};
