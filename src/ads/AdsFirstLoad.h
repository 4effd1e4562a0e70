#pragma once
// Asks MyAds for the first advert once the advert service reports itself
// initialised; from then on MyAds keeps itself supplied. Does nothing more
// after that, nor after a failed initialisation. Sits on the object of MyAds.
#include "engine/core/Component.h"
#include "engine/core/Registry.h"

class AdsFirstLoad : public tr::Component {
    TR_COMPONENT(AdsFirstLoad)

  public:
    void onFrame() override;
};
