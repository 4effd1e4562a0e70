#pragma once
// The interstitial-advert service. No advert network can be reached from this
// build, so the service serves house adverts (full-screen pictures of the
// game's own trucks and courses) itself, with the behaviour of a network one:
//
//   initialise(gameId, testMode, listener)  -> ready / failed, after a delay
//   load(unitId, listener)                  -> loaded / load failed, after a delay
//   show(unitId, listener)                  -> show failed, or show start, then
//                                              click(s) and complete
//
// Answers come on the main thread from tick(), during a later frame than the
// call that asked (see AdvertListener.h). A shown advert is a full-screen
// overlay; its close button appears after closeButtonSeconds and it closes
// itself after showSeconds. Settings may make initialisation, loads or shows
// fail with a given error, so that every path of the game can be exercised.
//
// The running engine's service is adverts(); its clock is real time (adverts
// keep loading while the game is paused), ticked once per frame before the
// physics steps, and its overlay is drawn over the frame's GUI.
//
// Sections: configuration, requests, clock, overlay, figures.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/services/AdvertListener.h"

namespace tr {

class DrawList;
class Settings;

struct AdvertServiceConfig {
    double answerSeconds = 0.5;    // delay of initialisation and load answers
    double closeButtonSeconds = 3; // the overlay's close button appears after this
    double showSeconds = 10;       // the overlay closes itself after this
    bool forceTestMode = false;    // test mode whatever the game asks for
    std::optional<AdvertError> failInit, failLoad, failShow;
    std::vector<std::string> images; // house adverts: texture keys ("ui/advert_1.png")
};

// Reads the advert* settings (see assets/settings.json) over the defaults. A
// value that makes no sense is logged and replaced by the default.
AdvertServiceConfig advertConfigFromSettings(const Settings& s);

class AdvertService {
  public:
    enum class State { Uninitialised, Initialising, Ready, Failed };

    struct Overlay {
        bool visible = false;
        bool closeButton = false; // the close button is showing
        bool testMode = false;    // shown marked as a test advert
        std::string unitId;
        std::string image;   // texture key of the picture
        double shownFor = 0; // real seconds on screen
    };

    explicit AdvertService(AdvertServiceConfig cfg = {});
    ~AdvertService();
    AdvertService(const AdvertService&) = delete;
    AdvertService& operator=(const AdvertService&) = delete;

    // ---- configuration: changes apply to later requests ------------------------------
    AdvertServiceConfig& config() { return cfg_; }

    // ---- requests ------------------------------------------------------------------------
    // gameId: 7 decimal digits. A second call answers ready again once ready.
    void initialize(const std::string& gameId, bool testMode, AdvertInitListener* listener);
    // Loads an advert for the unit; a unit holds at most one loaded advert, which
    // stays loaded until shown.
    void load(const std::string& unitId, AdvertLoadListener* listener);
    // Shows the unit's loaded advert; it is used up by this call.
    void show(const std::string& unitId, AdvertShowListener* listener);

    // ---- clock ---------------------------------------------------------------------------
    // Advances the service by `realDt` seconds and delivers the answers that are
    // due, in the order they were asked. Answers queued by those listeners wait
    // for a later tick.
    void tick(double realDt);
    double now() const { return now_; }

    // ---- overlay ------------------------------------------------------------------------------
    const Overlay& overlay() const { return overlay_; }
    // The player's tap on the close button: closes the overlay (Completed).
    // False when no close button is showing.
    bool pressClose();
    // The player's tap on the advert picture: a click. False when none is showing.
    bool pressAdvert();
    // A pointer press at `pos` on a screen of `screen` pixels: the close button,
    // the picture, or nothing. True when the overlay took the press.
    bool pointerPress(Vec2 pos, Vec2 screen);
    // Ends a show in progress (Interrupted); the service stays initialised.
    void interrupt();
    // Where the overlay's parts lie on a screen of `screen` pixels: x, y, w, h.
    static Vec4 pictureRect(Vec2 screen);
    static Vec4 closeButtonRect(Vec2 screen);
    // Adds the overlay's quads to `out` when it is visible.
    void draw(DrawList& out, Vec2 screen) const;

    // ---- figures
    // ---------------------------------------------------------------------------------
    State state() const { return state_; }
    static const char* stateName(State s);
    bool testMode() const { return testMode_; }
    // What the game last passed to initialize (before any forcing by the build).
    std::optional<bool> requestedTestMode() const { return requestedTestMode_; }
    const std::string& gameId() const { return gameId_; }
    bool isLoaded(const std::string& unitId) const;
    size_t pendingAnswers() const { return queue_.size(); }
    struct Counts {
        int initRequests = 0, loadRequests = 0, showRequests = 0;
        int loaded = 0, loadFailed = 0, showStarted = 0, showFailed = 0, showCompleted = 0,
            clicks = 0;
    };
    const Counts& counts() const { return counts_; }

  private:
    struct Answer {
        double due;
        uint64_t seq;
        std::function<void()> effect;   // the service's own part
        std::function<void()> notify;   // the listener's call, skipped once it is gone
        std::weak_ptr<const void> life; // the listener's token
    };
    void queue(double delay, const AdvertListener* l, std::function<void()> effect,
               std::function<void()> notify = {});
    void endShow(AdvertCompletion how);

    AdvertServiceConfig cfg_;
    State state_ = State::Uninitialised;
    bool testMode_ = false;
    std::optional<bool> requestedTestMode_;
    std::string gameId_;
    double now_ = 0;
    uint64_t seq_ = 0;
    std::deque<Answer> queue_;
    std::map<std::string, std::string> loaded_; // unit -> picture
    size_t nextImage_ = 0;
    Overlay overlay_;
    bool showReserved_ = false; // a show was accepted and starts on the next tick
    AdvertShowListener* showListener_ = nullptr;
    std::weak_ptr<const void> showLife_;
    Counts counts_;
};

// The running engine's service. Only while an engine exists.
AdvertService& adverts();
// Whether a full-screen advert covers the game now (false when no service runs).
bool advertOverlayVisible();

} // namespace tr
