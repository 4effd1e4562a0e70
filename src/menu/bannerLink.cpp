/*
 * Turns a banner press into an opened page: open() looks the address up at each call and passes it
 * on only when both the address and the menu exist.
 */
#include "menu/bannerLink.h"

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "menu/MainMenu.h"

TR_REGISTER(bannerLink) {
    t.field("setting", &bannerLink::setting)
        .field("menu", &bannerLink::menu)
        .op("open", &bannerLink::open);
}

void bannerLink::open() {
    std::string url = engine().settings().getString(setting);
    if (url.empty()) {
        tr::log("bannerLink: the setting '" + setting + "' holds no address");
        return;
    }
    if (!menu) {
        tr::log("bannerLink: no menu to open " + setting);
        return;
    }
    menu->clickBanner(url);
}
