/*
 * Reads the progress at scene start, repairs it and writes it back when it changes. load() leaves
 * a copy of lastLvlN in saved_, and onAfterFrame() compares the two, so other code only has to
 * change lastLvlN. Two flags guard the file: loaded_ holds back writing until it has been read,
 * and saveBlocked_ stops writing for the rest of the run. The options are read from the preference
 * store and are not part of the save file.
 */
#include "state/DATA.h"

#include <algorithm>
#include <limits>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/save/AtomicFile.h"
#include "engine/save/NrbfReader.h"
#include "engine/save/NrbfWriter.h"
#include "engine/save/PreferenceStore.h"
#include "state/gameData.h"

tr::Ref<DATA> DATA::gd;

TR_REGISTER(DATA) {
    t.field("Version", &DATA::Version)
        .field("levelToLoad", &DATA::levelToLoad)
        .field("currLevel", &DATA::currLevel)
        .field("optMusicOn", &DATA::optMusicOn)
        .field("optSteerRate", &DATA::optSteerRate)
        .field("optSteerReturn", &DATA::optSteerReturn)
        .field("optControlType", &DATA::optControlType)
        .field("optSteerPos", &DATA::optSteerPos)
        .field("sccount", &DATA::sccount)
        .field("menuAS", &DATA::menuAS)
        .field("menuLC", &DATA::menuLC)
        .field("lvlCar", &DATA::lvlCar)
        .field("lvlLocation", &DATA::lvlLocation)
        .field("lvlType", &DATA::lvlType)
        .state("lastLvlN", &DATA::lastLvlN)
        .op("save", &DATA::save)
        .op("screenShot", &DATA::screenShot);
}

void DATA::screenShot() {
    engine().captureScreen("Screenshot" + std::to_string(sccount) + ".png", 1);
    sccount += 1;
}

// ---- save record -----------------------------------------------------------------------------

std::string DATA::PlayerSave::encode() const {
    // Ids as the usual writer numbers them: root 1, library 2, the array 3.
    tr::NrbfWriter w;
    w.header(1);
    // The ids tie the records together: the header names object 1 as the root, the class points to
    // library 2, and its member refers to array 3, which follows the class record.
    w.library(2, kLibraryName);
    w.classWithMembersAndTypes(1, kClassName, {{"lastLvlN", tr::NrbfWriter::int32ArrayType()}}, 2);
    if (lastLvlN) {
        w.memberReference(3);
        w.arrayOfInt32(3, *lastLvlN);
    } else {
        // A missing list is written as null, which decode() reads back as a record without an
        // array.
        w.objectNull();
    }
    w.messageEnd();
    return w.bytes();
}

DATA::PlayerSave::Decoded DATA::PlayerSave::decode(std::string_view bytes, PlayerSave& out,
                                                   std::string& error) {
    // Cleared first, so out holds no list after any result but a Record that has one.
    out = PlayerSave{};
    tr::NrbfGraph g;
    tr::NrbfReader reader;
    if (!reader.read(bytes, g)) {
        error = reader.error();
        return Decoded::Failed;
    }
    // A root id of 0 is not an error. load() then keeps lastLvlN as it stands, and the padding
    // there turns an empty list into four zeros.
    if (g.rootId == 0) return Decoded::EmptyRoot;
    const tr::NrbfGraph::Class* root = g.rootClass();
    if (!root || root->name() != kClassName) {
        // Other builds name their library differently, so only the class name is tested.
        error = std::string("the file's root object is not a ") + kClassName + " record" +
                (root ? " but a " + root->name() + " record" : "");
        return Decoded::OtherRecord;
    }
    const tr::NrbfGraph::Value* member = root->member("lastLvlN");
    if (!member) {
        error = "the record has no lastLvlN member";
        return Decoded::OtherRecord;
    }
    if (member->kind == tr::NrbfGraph::Value::Kind::Null) return Decoded::Record;
    const tr::NrbfGraph::Array* array = g.deref<tr::NrbfGraph::Array>(*member);
    std::optional<std::vector<int32_t>> values;
    // A member that does not lead to an array and an array of another element type both leave
    // values empty, so one test covers them.
    if (array) values = tr::NrbfGraph::int32Elements(*array);
    if (!values) {
        error = "lastLvlN is not a one-dimensional array of Int32";
        return Decoded::Failed;
    }
    out.lastLvlN = std::move(values);
    return Decoded::Record;
}

// ---- record ----------------------------------------------------------------------------------

std::string DATA::savePath() const { return engine().dataDir() + "/" + kSaveFileName; }

bool DATA::load() {
    std::string path = savePath();
    // Set before the outcome is known; after a failed read, saveBlocked_ alone decides whether
    // save() may write.
    loaded_ = true;
    bool owner = engine().mayWriteData();
    if (!owner)
        saveBlocked_ = true; // another game holds the folder (the engine has said so)
    else
        tr::AtomicFile::removeStaleTemporaries(path);
    tr::AtomicFile::ReadResult file = tr::AtomicFile::read(path, kMaxSaveFileSize);
    bool ok = false;
    switch (file.status) {
    case tr::AtomicFile::Status::Missing: {
        auto* prefs = engine().module<tr::PreferenceStore>();
        lastLvlN.assign(4, 0);
        // Without a file, the first location takes its progress from the preference: a stored 7
        // gives 7, 0, 0, 0. The result still goes through the clamping below.
        lastLvlN[0] = prefs ? prefs->getInt("lastLvlN") : 0;
        tr::log(std::to_string(lastLvlN[0]));
        ok = true;
        break;
    }
    case tr::AtomicFile::Status::NotRegular:
    case tr::AtomicFile::Status::Unreadable:
        // Out of reach is not damaged: the progress may be whole. It stays where
        // it is, and nothing of this run may replace it.
        saveBlocked_ = true;
        tr::log("save file: " + file.error +
                "; it is left as it is and this run saves no progress");
        lastLvlN.assign(4, 0);
        // This case returns early so that the file is not moved aside, and therefore has to set
        // saved_ itself; otherwise the zeros would look like a change to be saved.
        saved_ = lastLvlN;
        return false;
    case tr::AtomicFile::Status::Ok: {
        PlayerSave record;
        std::string error;
        switch (PlayerSave::decode(file.bytes, record, error)) {
        case PlayerSave::Decoded::Failed:
            tr::log("Failed to deserialize. Reason: " + error);
            break;
        case PlayerSave::Decoded::OtherRecord:
            tr::log("save file " + path + " holds no progress record: " + error);
            break;
        case PlayerSave::Decoded::EmptyRoot:
            ok = true;
            break; // the progress stays as it was
        case PlayerSave::Decoded::Record:
            // A record saved without an array counts as no progress.
            lastLvlN = record.lastLvlN.value_or(std::vector<int32_t>{});
            ok = true;
            break;
        }
        break;
    }
    // ok stays false, so a file over the size limit is moved aside just as a damaged one is.
    case tr::AtomicFile::Status::TooLarge:
        tr::log("save file " + path + " cannot be read: " + file.error);
        break;
    }
    if (!ok) {
        // A run that does not own the folder also starts from zeros but leaves the file in place.
        if (owner) keepUnreadableFile(path);
        lastLvlN.assign(4, 0);
    }
    // Fewer than four entries are padded with zeros; more are kept whole.
    if (lastLvlN.size() < 4) lastLvlN.resize(4, 0);
    clampProgress();
    // Copied after padding and clamping, so a corrected value does not count as a change; it
    // reaches the file with the next save.
    saved_ = lastLvlN;
    return ok;
}

void DATA::clampProgress() {
    // The file has no checksum: one flipped bit must not lock a location for good.
    for (size_t i = 0; i < lastLvlN.size(); ++i) {
        // A negative count means the location has no known number of stages, and then only
        // negative progress is corrected. With 10 stages, 200 becomes 10 and -3 becomes 0.
        // Finishing a stage only raises an entry, so play would never bring down one that is too
        // high.
        int stages = gameData::stageCount(static_cast<int32_t>(i));
        int32_t most = stages >= 0 ? stages : std::numeric_limits<int32_t>::max();
        int32_t v = std::clamp(lastLvlN[i], 0, most);
        if (v == lastLvlN[i]) continue;
        tr::log("save file: progress " + std::to_string(lastLvlN[i]) + " of location " +
                std::to_string(i) + " is out of the range 0 to " +
                (stages >= 0 ? std::to_string(stages) : std::string("any")) + "; taken as " +
                std::to_string(v));
        lastLvlN[i] = v;
    }
}

void DATA::keepUnreadableFile(const std::string& path) {
    std::string error;
    std::string kept = tr::AtomicFile::moveAside(path, ".bad", error);
    // An empty name means the move failed. After a successful move the original path is free, and
    // later saves create a new file there.
    if (!kept.empty()) {
        tr::log("save file kept as " + kept + "; progress starts afresh");
        return;
    }
    // Writing now would destroy the only copy of whatever the file holds.
    saveBlocked_ = true;
    tr::log("save file " + path + " cannot be moved aside (" + error +
            "); progress of this run will not be saved over it");
}

void DATA::save() {
    if (!loaded_ || saveBlocked_) return;
    PlayerSave record;
    record.lastLvlN = lastLvlN;
    std::string error;
    if (!tr::AtomicFile::write(savePath(), record.encode(), error))
        tr::log("save file cannot be written: " + error);
    // Remembered even after a failure: retrying every frame would only repeat it.
    saved_ = lastLvlN;
}

void DATA::onCreate() {
    engine().keepAcrossSceneLoads(object());
    gd = this;
    // The callback holds a reference, not a plain pointer, so a report made after the record is
    // gone gives null.
    engine().addReportSection("data", [self = tr::Ref<DATA>(this)] {
        return self ? self->reportJson() : nlohmann::json(nullptr);
    });
}

void DATA::onSceneStart() {
    // Comes before the preference test, so progress is loaded even when there is no store for the
    // options.
    load();
    auto* prefs = engine().module<tr::PreferenceStore>();
    if (!prefs) {
        tr::log("DATA: no preference store; options keep their defaults");
        return;
    }
    int32_t v = prefs->getInt("optSteerPos");
    // Zero counts as unset for this option and the next two; they become 1, 2 and 2.
    optSteerPos = v != 0 ? v : 1;

    v = prefs->getInt("optSteerRate");
    // An unset steering rate also resets the control type. The reset must reach the store, because
    // optControlType is read from there again at the end.
    if (v != 0) {
        optSteerRate = v;
    } else {
        prefs->setInt("optSteerRate", 2);
        optSteerRate = 2;
        optControlType = 0;
        prefs->setInt("optControlType", 0);
    }

    v = prefs->getInt("optSteerReturn");
    if (v != 0) {
        optSteerReturn = v;
    } else {
        prefs->setInt("optSteerReturn", 2);
        optSteerReturn = 2;
    }

    // The stored value is inverted: 0 means music on, which makes it on when nothing has been
    // stored.
    optMusicOn = prefs->getInt("optMusicOn") == 0;
    optControlType = prefs->getInt("optControlType") != 0 ? 1 : 0;
}

void DATA::onAfterFrame() {
    // save() updates saved_, so one change leads to one write attempt unless saving is blocked.
    if (loaded_ && lastLvlN != saved_) save();
}

// Writes without comparing, here and on quitting, which gives a write that failed earlier another
// try.
void DATA::onBackground() { save(); }

void DATA::onQuit() { save(); }

// Shows the values in memory; lastLvlN can be ahead of the file when saving is blocked or has
// failed.
nlohmann::json DATA::reportJson() const {
    return {{"Version", Version},
            {"levelToLoad", levelToLoad},
            {"currLevel", currLevel},
            {"optMusicOn", optMusicOn},
            {"optSteerRate", optSteerRate},
            {"optSteerReturn", optSteerReturn},
            {"optControlType", optControlType},
            {"optSteerPos", optSteerPos},
            {"sccount", sccount},
            {"menuAS", menuAS},
            {"menuLC", menuLC},
            {"lvlCar", lvlCar},
            {"lvlLocation", lvlLocation},
            {"lvlType", lvlType},
            {"lastLvlN", lastLvlN}};
}
