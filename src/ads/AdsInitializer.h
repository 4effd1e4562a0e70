#pragma once
// Starts the advert service when it is created, with the build's game
// identifier (setting "advertGameId") and test mode off, and logs the answer.
#include <string>

#include "platform/AdvertListener.h"
#include "platform/Component.h"
#include "platform/Registry.h"

class AdsInitializer : public tr::Component, public tr::AdvertInitListener {
    TR_COMPONENT(AdsInitializer)

    bool _testMode = false;

  public:
    void onCreate() override;
    void InitializeAds();

    void onAdvertsReady() override;
    void onAdvertsFailed(tr::AdvertError error, const std::string& message) override;
};
