#pragma once
// Starts the advert service when it is created, with the build's game
// identifier (setting "advertGameId") and test mode off, and logs the answer.
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Registry.h"
#include "engine/services/AdvertListener.h"

class AdsInitializer : public tr::Component, public tr::AdvertInitListener {
    TR_COMPONENT(AdsInitializer)

    bool _testMode = false;

  public:
    void onCreate() override;
    void InitializeAds();

    void onAdvertsReady() override;
    void onAdvertsFailed(tr::AdvertError error, const std::string& message) override;
};
