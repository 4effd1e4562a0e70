/*
 * Records the player's run while showing the best one beside it. onSceneStart() loads the stored
 * ghost and starts the recorder; onAfterFrame() then feeds the recorder, works out splits and
 * moves the ghost car by the level's clock. At the finish, finished() compares the time with the
 * earlier best and saves a new best over the old ghost. `done_` ends recording after a finish or a
 * crash, while the ghost car may drive on.
 */
#include "ghost/GhostRace.h"

#include <cmath>
#include <cstdio>

#include "engine/core/Engine.h"
#include "engine/save/AtomicFile.h"
#include "engine/save/PreferenceStore.h"
#include "engine/ui/Gui.h"
#include "engine/ui/GuiStyle.h"
#include "ghost/GhostFile.h"
#include "ghost/GhostOption.h"

TR_REGISTER_ABSTRACT(GhostRace) {
    t.state("racing", &GhostRace::racing_);
    t.state("splitText", &GhostRace::splitText_);
    t.state("finishText", &GhostRace::finishText_);
    t.state("kept", &GhostRace::kept_);
}

namespace {
const tr::Vec4 kAhead{0.35f, 0.95f, 0.4f, 1};
const tr::Vec4 kBehind{1.0f, 0.33f, 0.28f, 1};
const tr::Vec4 kLevel{0.95f, 0.96f, 0.97f, 1};
const tr::Vec4 kShade{0.04f, 0.05f, 0.07f, 0.85f};

// Sign and text both start from this rounding, so colour and digits agree: -0.04 s shows as "0.0"
// in the level colour, -0.06 s as a tenth ahead.
long tenths(float seconds) { return std::isfinite(seconds) ? std::lround(seconds * 10.0f) : 0; }
} // namespace

int GhostRace::differenceSign(float seconds) {
    long t = tenths(seconds);
    return t < 0 ? -1 : (t > 0 ? 1 : 0);
}

std::string GhostRace::differenceText(float seconds) {
    long t = tenths(seconds);
    long a = t < 0 ? -t : t;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld.%ld", a / 10, a % 10);
    // A true minus sign (U+2212): a hyphen reads small beside the digits.
    if (t < 0) return std::string("\xE2\x88\x92") + buf;
    if (t > 0) return std::string("+") + buf;
    return buf;
}

void GhostRace::onSceneStart() {
    key_ = bestKey();
    tr::Object* c = car();
    active_ = !key_.empty() && c;
    if (!active_) return;
    auto* prefs = engine().module<tr::PreferenceStore>();
    on_ = GhostOption::isOn(prefs);
    // Taken now because the store may already hold the new time when finished() runs.
    previousBest_ = prefs ? prefs->getFloat(key_) : 0.0f;
    recorder_.start(c, kind(), carId());
    path_ = GhostFile::pathFor(engine().dataDir(), key_);
    if (engine().mayWriteData()) tr::AtomicFile::removeStaleTemporaries(path_);
    // Read even when the option is off: a file in the way is found either way.
    GhostFile::Loaded l = GhostFile::load(path_, kind(), engine().mayWriteData(), ghost_);
    mayKeep_ = l != GhostFile::Loaded::LeftAlone;
    racing_ = on_ && l == GhostFile::Loaded::Ok;
    // If no car can be made, `racing_` stays set and the splits still appear; only the car is
    // missing.
    if (racing_) car_.make(engine(), templateOf(ghost_.carId), ghost_.mounts);
}

void GhostRace::onAfterFrame() {
    if (!active_) return;
    Reading r = read();
    if (!r.valid) return;
    float dt = engine().deltaTime();

    checkpointsPassed(passed_);
    for (int id : passed_) {
        if (done_) break;
        recorder_.checkpoint(id, r.clock);
        // A negative time stands for no comparison, either without a ghost or when it has no time
        // for this checkpoint.
        float then = racing_ ? ghost_.checkpointTime(id) : -1.0f;
        if (then < 0) continue;
        split_ = r.clock - then;
        splitText_ = differenceText(split_);
        splitLeft_ = kSplitSeconds;
    }

    // The clock stops at the finish; the ghost runs on at the clock's rate.
    float clock = r.clock;
    // True for one frame only, since `done_` is set further down in that same frame.
    bool finishing = r.finished && !done_;
    if (finishing) {
        finishClock_ = r.clock;
        sinceFinish_ = 0;
    }
    if (r.finished) {
        // Already adds dt on the finishing frame: a finish at 60.0 with dt 0.02 and rate 1 gives
        // 60.02, so the recorder's last frame lies past the finish.
        sinceFinish_ += dt;
        clock = finishClock_ + clockRate() * sinceFinish_;
    }
    if (!done_) {
        if (r.failed)
            done_ = true; // a crash keeps nothing
        else
            recorder_.frame(clock, dt);
    }
    // Must follow recorder_.frame() above, so that the last frame is in the recording before
    // finished() closes it.
    if (finishing) {
        done_ = true;
        finished(finishClock_);
    }

    if (racing_ && car_.made()) {
        if (clock > ghost_.runTime + 1e-4f)
            car_.show(false); // past its own finish
        else if (ghost_.poseAt(clock, pose_)) {
            car_.place(pose_);
            tr::Object* player = car();
            // A car 4 units long turns faint when the player is closer than 4.8.
            car_.setFaint(player &&
                          glm::length(player->position() - pose_.position) < car_.length() * 1.2f);
        }
    }

    // The split stays two seconds of play; a pause holds it.
    if (splitLeft_ > 0 && engine().timeScale() > 0) {
        // Counts unscaled time, so slow motion does not stretch the display.
        splitLeft_ -= engine().unscaledDeltaTime();
        if (splitLeft_ <= 0) splitText_.clear();
    }
}

void GhostRace::finished(float time) {
    auto* prefs = engine().module<tr::PreferenceStore>();
    if (!prefs) return;
    if (on_ && previousBest_ > 0) {
        finishDiff_ = time - previousBest_;
        finishText_ = differenceText(finishDiff_);
    }
    // The controller has stored the time just now when it was a new best.
    bool newBest = prefs->getFloat(key_) == time && (previousBest_ == 0.0f || time < previousBest_);
    // A tie is not a new best: with 61.2 stored before and 61.2 driven, the store matches but the
    // time is not lower, and the older ghost stays. An earlier best of 0 means there was none.
    if (!newBest || !recorder_.finish(time)) return;
    if (!mayKeep_ || !engine().mayWriteData()) return;
    kept_ = GhostFile::save(path_, recorder_.run());
}

void GhostRace::drawDifference(const std::string& text, float seconds, const tr::GuiRect& where,
                               float fontSize) {
    // Needs a current Gui; onGui() checks for one before it calls this.
    tr::Gui& g = *tr::Gui::current();
    tr::GuiStyle s;
    s.font = "bold";
    s.fontSize = static_cast<int>(fontSize);
    s.alignment = tr::TextAlign::Center;
    s.wordWrap = false;
    // A dark copy under it, so it reads over snow and sky alike.
    float off = std::max(1.0f, fontSize / 16.0f);
    s.textColor = kShade;
    g.label({where.x + off, where.y + off, where.w, where.h}, text, s);
    int sign = differenceSign(seconds);
    s.textColor = sign < 0 ? kAhead : (sign > 0 ? kBehind : kLevel);
    g.label(where, text, s);
}

void GhostRace::onGui() {
    if (!active_ || !on_ || !tr::Gui::current()) return;
    tr::GuiRect where;
    float size = 0;
    if (!splitText_.empty() && splitPlace(where, size))
        drawDifference(splitText_, split_, where, size);
    if (done_ && !finishText_.empty() && finishPlace(where, size))
        drawDifference(finishText_, finishDiff_, where, size);
}
