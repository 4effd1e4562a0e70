/*
 * Passes itself to the advert service as listener, so the outcome arrives through onAdvertsReady
 * or onAdvertsFailed, which only log it.
 */
#include "ads/AdsInitializer.h"

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/services/AdvertService.h"

TR_REGISTER(AdsInitializer) { t.state("_testMode", &AdsInitializer::_testMode); }

void AdsInitializer::onCreate() { InitializeAds(); }

void AdsInitializer::InitializeAds() {
    // Set on every call, so a value put in the field beforehand has no effect.
    _testMode = false;
    tr::adverts().initialize(engine().settings().getString("advertGameId"), _testMode, this);
}

void AdsInitializer::onAdvertsReady() { tr::log("Advert service initialisation complete."); }

void AdsInitializer::onAdvertsFailed(tr::AdvertError error, const std::string& message) {
    tr::log(std::string("Advert service initialisation failed: ") + tr::advertErrorName(error) +
            " - " + message);
}
