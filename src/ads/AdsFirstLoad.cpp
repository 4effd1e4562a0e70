/*
 * Polls the advert service each frame until it is ready or has failed, then disables itself, so at
 * most one load is requested here.
 */
#include "ads/AdsFirstLoad.h"

#include "ads/MyAds.h"
#include "engine/services/AdvertService.h"

TR_REGISTER(AdsFirstLoad) {}

void AdsFirstLoad::onFrame() {
    auto state = tr::adverts().state();
    if (state == tr::AdvertService::State::Ready) {
        if (MyAds::oo) MyAds::oo->LoadAd();
        setEnabled(false);
    } else if (state == tr::AdvertService::State::Failed) {
        setEnabled(false);
    }
}
