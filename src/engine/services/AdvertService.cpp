/*
 * Serves adverts from local pictures through a load and show protocol. A request settles its
 * outcome at once and queues an answer with two parts, a change to the service's state and a call
 * to the listener; tick runs both when the answer falls due. One overlay holds the advert on
 * screen, and its end is queued for the listener in the same way. The engine module feeds in
 * pointer presses, then ticks the service, and draws the overlay at the end of the GUI. Script
 * commands and a press gate use that same service.
 */
#include "engine/services/AdvertService.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Module.h"
#include "engine/core/Screen.h"
#include "engine/core/Script.h"
#include "engine/core/Settings.h"
#include "engine/render/DrawList.h"
#include "engine/ui/UiSystem.h"

namespace tr {

// ---- names ---------------------------------------------------------------------------------
namespace {
// One row gives an error its name and its message. Unknown must stay first, because both lookups
// fall back to row 0.
struct ErrorText {
    AdvertError e;
    const char* name;
    const char* message;
};
constexpr ErrorText kErrors[] = {
    {AdvertError::Unknown, "Unknown", "the advert service failed"},
    {AdvertError::NotInitialised, "NotInitialised", "the advert service is not initialised"},
    {AdvertError::InvalidGameId, "InvalidGameId", "the game identifier must be 7 decimal digits"},
    {AdvertError::InvalidArgument, "InvalidArgument", "the advert unit id is empty"},
    {AdvertError::NetworkDown, "NetworkDown", "the advert network cannot be reached"},
    {AdvertError::NoFill, "NoFill", "no advert is available"},
    {AdvertError::NotLoaded, "NotLoaded", "no advert is loaded for this unit"},
    {AdvertError::AlreadyShowing, "AlreadyShowing", "another advert is on screen"},
    {AdvertError::DisplayFailed, "DisplayFailed", "the advert could not be displayed"},
};

const char* messageOf(AdvertError e) {
    for (auto& t : kErrors)
        if (t.e == e) return t.message;
    return kErrors[0].message;
}

// Compares with '0' and '9' directly, so the locale plays no part and signs or spaces are refused.
bool sevenDigits(const std::string& s) {
    return s.size() == 7 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// r is x, y, width, height. The left and top edges belong to the rectangle, the right and bottom
// ones do not.
bool inside(Vec2 p, Vec4 r) {
    return p.x >= r.x && p.y >= r.y && p.x < r.x + r.z && p.y < r.y + r.w;
}
} // namespace

const char* advertErrorName(AdvertError e) {
    for (auto& t : kErrors)
        if (t.e == e) return t.name;
    return kErrors[0].name;
}

const char* advertCompletionName(AdvertCompletion c) {
    switch (c) {
    case AdvertCompletion::Completed:
        return "Completed";
    case AdvertCompletion::Expired:
        return "Expired";
    case AdvertCompletion::Interrupted:
        return "Interrupted";
    }
    return "Completed";
}

std::optional<AdvertError> advertErrorFromName(std::string_view name) {
    for (auto& t : kErrors)
        if (name == t.name) return t.e;
    return std::nullopt;
}

const char* AdvertService::stateName(State s) {
    switch (s) {
    case State::Uninitialised:
        return "uninitialised";
    case State::Initialising:
        return "initialising";
    case State::Ready:
        return "ready";
    case State::Failed:
        return "failed";
    }
    return "uninitialised";
}

// ---- configuration -------------------------------------------------------------------------
namespace {
double secondsSetting(const Settings& s, const char* key, double def) {
    if (!s.has(key)) return def;
    double v = s.getNumber(key, -1);
    // A value that is not a number comes back as -1 and fails the range test. Writing the test
    // negated also catches NaN, for which both comparisons are false.
    if (!(v >= 0 && v <= 3600)) {
        log(std::string("advert service: setting ") + key + " is not a number of seconds; using " +
            std::to_string(def));
        return def;
    }
    return v;
}

// Missing, null, false or "": no failure. true: `def`. A name: that error.
std::optional<AdvertError> failureSetting(const Settings& s, const char* key, AdvertError def) {
    if (!s.has(key)) return std::nullopt;
    const nlohmann::json& v = s.all().at(key);
    if (v.is_null()) return std::nullopt;
    // Numbers are treated as flags too, with getBool deciding which of them count as true.
    if (v.is_boolean() || v.is_number()) return s.getBool(key) ? std::optional(def) : std::nullopt;
    if (v.is_string()) {
        std::string name = v.get<std::string>();
        if (name.empty() || name == "false" || name == "none") return std::nullopt;
        if (name == "true") return def;
        if (auto e = advertErrorFromName(name)) return e;
        log(std::string("advert service: setting ") + key + " names no advert error ('" + name +
            "'); failing with Unknown");
        // A misspelt name still produces a failure, so a run meant to fail does not quietly
        // succeed.
        return AdvertError::Unknown;
    }
    log(std::string("advert service: setting ") + key +
        " is neither a flag nor an error name; ignored");
    return std::nullopt;
}
} // namespace

// Settings that are absent keep the defaults of the config struct. The pictures are not a setting;
// engineConfig adds them.
AdvertServiceConfig advertConfigFromSettings(const Settings& s) {
    AdvertServiceConfig c;
    c.answerSeconds = secondsSetting(s, "advertAnswerSeconds", c.answerSeconds);
    c.closeButtonSeconds = secondsSetting(s, "advertCloseButtonSeconds", c.closeButtonSeconds);
    c.showSeconds = secondsSetting(s, "advertShowSeconds", c.showSeconds);
    c.forceTestMode = s.getBool("advertTestMode", false);
    c.failInit = failureSetting(s, "advertFailInit", AdvertError::NetworkDown);
    c.failLoad = failureSetting(s, "advertFailLoad", AdvertError::NoFill);
    c.failShow = failureSetting(s, "advertFailShow", AdvertError::DisplayFailed);
    return c;
}

// ---- requests ---------------------------------------------------------------------------------
AdvertService::AdvertService(AdvertServiceConfig cfg) : cfg_(std::move(cfg)) {}
AdvertService::~AdvertService() = default;

void AdvertService::queue(double delay, const AdvertListener* l, std::function<void()> effect,
                          std::function<void()> notify) {
    Answer a{now_ + delay, seq_++, std::move(effect), {}, {}};
    // Without a listener notify is dropped here, so the callers' lambdas can use l without testing
    // it. The effect is still queued.
    if (l) {
        // The life token is taken while the listener surely exists; later it is the only way to
        // tell whether the raw pointer may be used.
        a.life = l->listenerLife();
        a.notify = std::move(notify);
    }
    auto at =
        std::upper_bound(queue_.begin(), queue_.end(), a, [](const Answer& x, const Answer& y) {
            return x.due < y.due || (x.due == y.due && x.seq < y.seq);
        });
    queue_.insert(at, std::move(a));
}

// The outcome is fixed now and delivered after answerSeconds. A malformed game id takes precedence
// over the configured failure.
void AdvertService::initialize(const std::string& gameId, bool testMode, AdvertInitListener* l) {
    ++counts_.initRequests;
    requestedTestMode_ = testMode;
    std::optional<AdvertError> err;
    if (!sevenDigits(gameId))
        err = AdvertError::InvalidGameId;
    else if (cfg_.failInit)
        err = cfg_.failInit;
    // A service that is ready stays ready through further requests, whatever their outcome. From
    // Failed, a new request starts over.
    if (state_ != State::Ready) state_ = State::Initialising;
    if (err) {
        AdvertError e = *err;
        queue(
            cfg_.answerSeconds, l,
            [this] {
                // Another request may have succeeded while this answer was waiting, and its Ready
                // must survive.
                if (state_ != State::Ready) state_ = State::Failed;
            },
            [l, e] { l->onAdvertsFailed(e, messageOf(e)); });
        return;
    }
    bool test = testMode || cfg_.forceTestMode;
    queue(
        cfg_.answerSeconds, l,
        [this, gameId, test] {
            // The first success sets the game id and test mode. Later successes still notify their
            // listener but change neither.
            if (state_ != State::Ready) {
                state_ = State::Ready;
                gameId_ = gameId;
                testMode_ = test;
            }
        },
        [l] { l->onAdvertsReady(); });
}

// State is judged when the load is asked, not when it is answered: a load made while initialising
// fails even if the service becomes ready before its answer is due. An empty picture list is
// refused here, which also keeps the modulo in the effect from dividing by zero.
void AdvertService::load(const std::string& unitId, AdvertLoadListener* l) {
    ++counts_.loadRequests;
    std::optional<AdvertError> err;
    if (unitId.empty())
        err = AdvertError::InvalidArgument;
    else if (state_ != State::Ready)
        err = AdvertError::NotInitialised;
    else if (cfg_.failLoad)
        err = cfg_.failLoad;
    else if (cfg_.images.empty())
        err = AdvertError::NoFill;
    if (err) {
        AdvertError e = *err;
        queue(
            cfg_.answerSeconds, l, [this] { ++counts_.loadFailed; },
            [l, unitId, e] { l->onAdvertLoadFailed(unitId, e, messageOf(e)); });
        return;
    }
    // The unit counts as loaded only once this effect has run. Loading it again replaces its
    // picture and moves the round on; with three pictures, index 3 wraps to 0.
    queue(
        cfg_.answerSeconds, l,
        [this, unitId] {
            // Round the house adverts so that successive shows differ.
            loaded_[unitId] = cfg_.images[nextImage_++ % cfg_.images.size()];
            ++counts_.loaded;
        },
        [l, unitId] { l->onAdvertLoaded(unitId); });
}

// The checks run from the most basic to the most specific, and the first that applies is the one
// reported. A refused show leaves the unit's loaded advert in place, so it can be tried again.
void AdvertService::show(const std::string& unitId, AdvertShowListener* l) {
    ++counts_.showRequests;
    std::optional<AdvertError> err;
    if (unitId.empty())
        err = AdvertError::InvalidArgument;
    else if (state_ != State::Ready)
        err = AdvertError::NotInitialised;
    else if (overlay_.visible || showReserved_)
        err = AdvertError::AlreadyShowing;
    else if (!isLoaded(unitId))
        err = AdvertError::NotLoaded;
    else if (cfg_.failShow)
        err = cfg_.failShow;
    if (err) {
        AdvertError e = *err;
        // A delay of 0 still goes through the queue, so the listener is called from tick and not
        // from inside show.
        queue(
            0, l, [this] { ++counts_.showFailed; },
            [l, unitId, e] { l->onAdvertShowFailed(unitId, e, messageOf(e)); });
        return;
    }
    // Used up now: a second show in the same moment gets nothing.
    std::string picture = loaded_[unitId];
    loaded_.erase(unitId);
    // The overlay becomes visible only in a later tick. Until then this flag makes a show of a
    // second unit fail with AlreadyShowing, where otherwise both would be accepted.
    showReserved_ = true;
    // The effect runs even if the listener has gone by then, so it needs the token as taken now;
    // calling listenerLife there could touch a destroyed object.
    std::weak_ptr<const void> life = l ? l->listenerLife() : std::weak_ptr<const void>();
    queue(
        0, l,
        [this, l, life, unitId, picture] {
            showReserved_ = false;
            overlay_ = Overlay{true, false, testMode_, unitId, picture, 0};
            showListener_ = l;
            showLife_ = life;
            ++counts_.showStarted;
        },
        [l, unitId] { l->onAdvertShowStart(unitId); });
}

bool AdvertService::isLoaded(const std::string& unitId) const { return loaded_.count(unitId) != 0; }

// ---- clock ------------------------------------------------------------------------------------
void AdvertService::tick(double realDt) {
    // A negative step is ignored, so the clock never runs backwards and due times stay comparable.
    if (realDt > 0) now_ += realDt;
    if (overlay_.visible) {
        overlay_.shownFor += std::max(realDt, 0.0);
        // The overlay ages before the answers run, so an advert put up in this tick starts from
        // zero and ages from the next one. With 5 and 30 seconds configured, the button appears at
        // 5 and the advert expires at 30.
        overlay_.closeButton = overlay_.shownFor >= cfg_.closeButtonSeconds;
        // The completion is queued before the limit below is taken, so its listener hears of the
        // expiry within this same tick.
        if (overlay_.shownFor >= cfg_.showSeconds) endShow(AdvertCompletion::Expired);
    }
    // Only answers asked before this tick: a listener that asks again at once
    // is answered on a later frame, so nothing can recurse or spin here.
    const uint64_t limit = seq_;
    // With delays of zero or more, answers queued during this loop sort behind the older ones that
    // are due, so stopping at the first of them leaves no older due answer behind.
    while (!queue_.empty() && queue_.front().due <= now_ && queue_.front().seq < limit) {
        // The answer is moved out and removed before it runs, because its callbacks may insert
        // into the queue and invalidate a reference to the front.
        Answer a = std::move(queue_.front());
        queue_.pop_front();
        // The service's own part happens whether or not the listener still exists.
        if (a.effect) a.effect();
        // The token is tested right before the call, since an effect or an earlier callback may
        // have destroyed the listener.
        if (a.notify && !a.life.expired()) a.notify();
    }
}

// ---- overlay ------------------------------------------------------------------------------------
void AdvertService::endShow(AdvertCompletion how) {
    // Copies come first, as the reset below wipes the overlay and the listener fields.
    std::string unit = overlay_.unitId;
    AdvertShowListener* l = showListener_;
    std::weak_ptr<const void> life = showLife_;
    // The screen is free from here on: a new show can be accepted before the old listener has been
    // told of the end.
    overlay_ = Overlay{};
    showListener_ = nullptr;
    showLife_.reset();
    ++counts_.showCompleted;
    if (!l || life.expired()) return;
    queue(0, l, {}, [l, unit, how] { l->onAdvertShowComplete(unit, how); });
}

// False also while the advert is up but its button has not appeared yet, which the script command
// reports as an error.
bool AdvertService::pressClose() {
    if (!overlay_.visible || !overlay_.closeButton) return false;
    endShow(AdvertCompletion::Completed);
    return true;
}

// A click leaves the advert on screen, so one show can collect several. They are counted even when
// no listener is left to hear of them.
bool AdvertService::pressAdvert() {
    if (!overlay_.visible) return false;
    ++counts_.clicks;
    AdvertShowListener* l = showListener_;
    if (l && !showLife_.expired()) {
        std::string unit = overlay_.unitId;
        queue(0, l, {}, [l, unit] { l->onAdvertShowClick(unit); });
    }
    return true;
}

bool AdvertService::pointerPress(Vec2 pos, Vec2 screen) {
    if (!overlay_.visible) return false;
    // The button is tested first because it can lie over the picture: on a 1920 by 1080 screen the
    // picture fills everything. Until the button shows, a press at its place counts as a click on
    // the advert.
    if (overlay_.closeButton && inside(pos, closeButtonRect(screen)))
        pressClose();
    else if (inside(pos, pictureRect(screen)))
        pressAdvert();
    return true; // full screen: nothing below it gets the press
}

void AdvertService::interrupt() {
    // The end is only queued here; the listener hears of it if the service is ticked again.
    if (overlay_.visible) endShow(AdvertCompletion::Interrupted);
}

Vec4 AdvertService::pictureRect(Vec2 screen) {
    // The house adverts are 16:9; fit them whole and centre them.
    float w = screen.x, h = screen.x * 9.0f / 16.0f;
    // Full width is tried first. A 1920 by 1200 screen gives 1920 by 1080 with bars of 60 above
    // and below; at 2400 by 1080 the height would be 1350, so it becomes 1920 by 1080 with bars of
    // 240 at the sides.
    if (h > screen.y) {
        h = screen.y;
        w = screen.y * 16.0f / 9.0f;
    }
    return {(screen.x - w) * 0.5f, (screen.y - h) * 0.5f, w, h};
}

Vec4 AdvertService::closeButtonRect(Vec2 screen) {
    // Sizes follow the shorter side, so the button is equally large in portrait and landscape. At
    // 1920 by 1080 it is 108 wide and 32.4 from the top and right edges.
    float unit = std::min(screen.x, screen.y);
    float size = unit * 0.1f, margin = unit * 0.03f;
    return {screen.x - size - margin, margin, size, size};
}

// Quads are added from back to front: an opaque ground that hides the game, the picture, the test
// band, the button. Presses are tested against the same two rectangle functions, so what is drawn
// and what reacts stay aligned.
void AdvertService::draw(DrawList& out, Vec2 screen) const {
    if (!overlay_.visible) return;
    DrawQuad back;
    back.size = screen;
    back.color = Vec4(0.04f, 0.04f, 0.05f, 1.0f);
    out.add(back);
    Vec4 r = pictureRect(screen);
    DrawQuad pic;
    pic.pos = {r.x, r.y};
    pic.size = {r.z, r.w};
    pic.texture = overlay_.image;
    out.add(pic);
    if (overlay_.testMode) {
        // A test advert is marked by a yellow band along its top edge.
        DrawQuad band;
        band.pos = {r.x, r.y};
        // 1.2 percent of the picture's height, about 13 at 1080; the minimum of 4 takes over below
        // a height of about 333 so the mark stays visible.
        band.size = {r.z, std::max(4.0f, r.w * 0.012f)};
        band.color = Vec4(1.0f, 0.8f, 0.1f, 1.0f);
        out.add(band);
    }
    if (overlay_.closeButton) {
        Vec4 c = closeButtonRect(screen);
        DrawQuad close;
        close.pos = {c.x, c.y};
        close.size = {c.z, c.w};
        close.texture = "ui/icon_close.png";
        out.add(close);
    }
}

// ---- the engine's service --------------------------------------------------------------------
namespace {

std::vector<std::string> houseAdverts(const Engine& e) {
    std::vector<std::string> keys;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty range instead of an
    // exception, and ends in the log line below.
    for (auto& f : std::filesystem::directory_iterator(e.assetPath("ui"), ec)) {
        std::string n = f.path().filename().string();
        // rfind limited to position 0 is a prefix test. The stored key is relative to the assets,
        // in the form draw uses for its textures.
        if (n.rfind("advert_", 0) == 0 && f.path().extension() == ".png") keys.push_back("ui/" + n);
    }
    // Directory order is unspecified; sorting makes the round of pictures repeatable.
    std::sort(keys.begin(), keys.end());
    if (keys.empty())
        log("advert service: no house adverts (ui/advert_*.png) in the assets; loads will find "
            "none");
    return keys;
}

AdvertServiceConfig engineConfig(Engine& e) {
    AdvertServiceConfig c = advertConfigFromSettings(e.settings());
    c.images = houseAdverts(e);
    return c;
}

// Ticks the engine's service on real time, routes pointer presses to its
// overlay and draws the overlay last, over every other part of the GUI.
class AdvertModule : public Module {
  public:
    // Settings and pictures are read once, here; later changes to either do not reach the service.
    explicit AdvertModule(Engine& e) : Module(e), service(engineConfig(e)) {}

    void beforePhysics() override {
        Input& in = engine_.input();
        bool held = in.pointerHeld();
        // Only the change from released to held counts as a press. It is handled before the tick,
        // so it meets the overlay as it was last drawn, and its click or close is answered in the
        // tick that follows.
        if (held && !pointerWasHeld_)
            service.pointerPress(in.pointerPosition(), Vec2(static_cast<float>(Screen::width()),
                                                            static_cast<float>(Screen::height())));
        // Updated with or without an advert on screen, so a pointer already held when one opens
        // does not click it.
        pointerWasHeld_ = held;
        // Unscaled time keeps adverts and their answers running while the game's own time is
        // slowed or stopped.
        service.tick(engine_.unscaledDeltaTime());
    }

    void endGui() override {
        // The UI module empties the overlay list every frame; without it the
        // list would only grow.
        if (!UiSystem::current() || !service.overlay().visible) return;
        service.draw(overlayDrawList(), Vec2(static_cast<float>(Screen::width()),
                                             static_cast<float>(Screen::height())));
    }

    void report(nlohmann::json& out) override {
        const auto& c = service.counts();
        const auto& o = service.overlay();
        out["adverts"] = {{"state", AdvertService::stateName(service.state())},
                          {"testMode", service.testMode()},
                          {"overlayVisible", o.visible},
                          {"closeButton", o.closeButton},
                          {"loadRequests", c.loadRequests},
                          {"loaded", c.loaded},
                          {"loadFailed", c.loadFailed},
                          {"showRequests", c.showRequests},
                          {"showStarted", c.showStarted},
                          {"showFailed", c.showFailed},
                          {"showCompleted", c.showCompleted},
                          {"clicks", c.clicks}};
    }

    // Public because the script commands, adverts() and the press gate reach the service through
    // the module.
    AdvertService service;

  private:
    bool pointerWasHeld_ = false;
};

} // namespace

TR_REGISTER_MODULE(AdvertModule, 900);

// ---- script commands ----------------------------------------------------------------------
//   advert close                  the player taps the close button (it must be showing)
//   advert click                  the player taps the advert picture
//   advert wait shown|closed [T]  until an advert is on screen / none is (default 30 s)
namespace {
struct AdvertScriptCommand {
    AdvertScriptCommand() {
        Script::addCommand("advert", [](Engine& e, const std::vector<std::string>& t) {
            Script::Step s;
            // Looked up each time the command runs, because at registration there need not be an
            // engine yet.
            auto* m = e.module<AdvertModule>();
            std::string what = t.size() > 1 ? t[1] : "";
            if (!m) {
                s.error = "no advert service runs";
            } else if (what == "close") {
                if (!m->service.pressClose()) s.error = "advert close: no close button is showing";
            } else if (what == "click") {
                if (!m->service.pressAdvert()) s.error = "advert click: no advert is showing";
            } else if (what == "wait" && t.size() > 2 && (t[2] == "shown" || t[2] == "closed")) {
                // Waiting for closed is satisfied at once if the advert has not come up yet, so a
                // script should wait for shown first.
                bool shown = t[2] == "shown";
                AdvertService* svc = &m->service;
                s.timeout = 30;
                if (t.size() > 3 && !Script::parseTimeout(t[3], s.timeout)) {
                    s.error = "usage: advert wait shown|closed [TIMEOUT (more than 0 s)]";
                    return s;
                }
                // The step keeps a bare pointer to the service, so the module must outlive the
                // wait.
                s.waitUntil = [svc, shown] { return svc->overlay().visible == shown; };
                s.timeoutMessage = std::string("advert wait ") + t[2] + ": timed out";
            } else {
                s.error = "usage: advert close | advert click | advert wait shown|closed [TIMEOUT]";
            }
            return s;
        });
    }
};
// Constructing this object during static initialisation is what registers the command; nothing
// else refers to it.
AdvertScriptCommand gAdvertScriptCommand;
} // namespace

// Needs a running engine that holds the module; the function below can be asked without either.
AdvertService& adverts() { return engine().module<AdvertModule>()->service; }

// Serves as the press gate, which may be consulted when no engine exists, so a missing engine or
// module counts as no advert.
bool advertOverlayVisible() {
    Engine* e = Engine::current();
    AdvertModule* m = e ? e->module<AdvertModule>() : nullptr;
    return m && m->service.overlay().visible;
}

namespace {
// A full-screen advert takes every new press (its module reads the pointer itself).
struct AdvertPressGate {
    AdvertPressGate() { setUiPressGate(advertOverlayVisible); }
} gAdvertPressGate;
} // namespace

} // namespace tr
