#include "ads/MyAds.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/services/AdvertService.h"

tr::Ref<MyAds> MyAds::oo;

TR_REGISTER(MyAds) {
    t.state("_adUnitId", &MyAds::_adUnitId);
    t.state("isReady", &MyAds::isReady);
    t.op("LoadAd", &MyAds::LoadAd);
    t.op("ShowAd", &MyAds::ShowAd);
}

void MyAds::onCreate() {
    oo = this;
    // The menu and every stage use the same instance without looking for it.
    engine().keepAcrossSceneLoads(object());
}

void MyAds::onFrame() {
    if (retryAt_ < 0 || engine().realTime() < retryAt_) return;
    retryAt_ = -1;
    LoadAd();
}

void MyAds::LoadAd() {
    tr::log("Loading Ad: " + _adUnitId);
    tr::adverts().load(_adUnitId, this);
}

void MyAds::ShowAd() {
    tr::log("Showing Ad: " + _adUnitId);
    tr::adverts().show(_adUnitId, this);
    isReady = false;
    LoadAd();
}

void MyAds::onAdvertLoaded(const std::string& unitId) {
    isReady = true;
    failures_ = 0;
    retryAt_ = -1; // a retry still waiting would only load over this advert
}

void MyAds::onAdvertLoadFailed(const std::string& unitId, tr::AdvertError error,
                               const std::string& message) {
    tr::log("Error loading Ad Unit: " + unitId + " - " + tr::advertErrorName(error) + " - " +
            message);
    isReady = false;
    retryLater();
}

void MyAds::onAdvertShowFailed(const std::string& unitId, tr::AdvertError error,
                               const std::string& message) {
    tr::log("Error showing Ad Unit " + unitId + ": " + tr::advertErrorName(error) + " - " +
            message);
    isReady = false;
    retryLater();
}

void MyAds::retryLater() {
    ++failures_;
    double wait =
        std::min(kMaxRetryWait, kFirstRetryWait * std::pow(2.0, std::min(failures_ - 1, 30)));
    // One request waiting is enough: a second failure meanwhile does not add one.
    if (retryAt_ < 0) retryAt_ = engine().realTime() + wait;
}
