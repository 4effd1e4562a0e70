#pragma once
// Keeps one interstitial advert loaded, says whether one is ready and shows it
// on request. Callers check MyAds::oo->isReady and call ShowAd only when it is
// true. Its object is kept across scene loads, so the one instance (and the
// advert it holds) serves the menu and every stage.
//
// After a failed load or show it asks for a new advert once, after a wait of
// real time that starts at 1 s and doubles with each further failure up to
// 60 s; a loaded advert resets the wait. (Asking again at once would spin
// while the device is offline.)
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Registry.h"
#include "engine/services/AdvertListener.h"

class MyAds : public tr::Component, public tr::AdvertLoadListener, public tr::AdvertShowListener {
    TR_COMPONENT(MyAds)

    std::string _adUnitId = "Interstitial_Android";

  public:
    static constexpr double kFirstRetryWait = 1.0;
    static constexpr double kMaxRetryWait = 60.0;

    bool isReady = false;
    static tr::Ref<MyAds> oo;

    void onCreate() override;
    void onFrame() override;

    void LoadAd();
    void ShowAd();

    void onAdvertLoaded(const std::string& unitId) override;
    void onAdvertLoadFailed(const std::string& unitId, tr::AdvertError error,
                            const std::string& message) override;
    void onAdvertShowFailed(const std::string& unitId, tr::AdvertError error,
                            const std::string& message) override;
    void onAdvertShowStart(const std::string& unitId) override {}
    void onAdvertShowClick(const std::string& unitId) override {}
    void onAdvertShowComplete(const std::string& unitId, tr::AdvertCompletion how) override {}

    // Failures since the last loaded advert, and when (engine real time) the
    // retry they asked for is due; negative when none is waiting.
    int failuresInARow() const { return failures_; }
    double retryDueAt() const { return retryAt_; }

  private:
    void retryLater();

    int failures_ = 0;
    double retryAt_ = -1;
};
