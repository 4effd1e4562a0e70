#pragma once
// The game-state record: the one object that lives for the whole run. It holds
// the options, the level choice, the advert counters and the progress per
// location, loads the progress from "plrData.dat" and the options from the
// preference store when the boot scene starts, and writes the progress back.
//
// The save file is written when the application quits, when it goes to the
// background (a phone may kill it there without a quit notice) and at the end
// of any frame in which `lastLvlN` changed (a stage finish raises an entry), so
// finished stages are not lost. Every write replaces the file atomically.
//
// A damaged save file is renamed aside ("plrData.dat.bad", or the first free
// ".bad.N") before anything can overwrite it, and the progress starts from four
// zeros. A file out of reach (no permission, an I/O error, not a regular file)
// is left where it is and nothing of the run is saved. Progress entries are
// clamped to 0 ... the location's stage count on load.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Registry.h"

class DATA : public tr::Component {
    TR_COMPONENT(DATA)
  public:
    // The saved record: the progress per location.
    struct PlayerSave {
        static constexpr const char* kClassName = "DATA+PlayerSave";
        // Written into the library record; readers of other builds' files ignore it.
        static constexpr const char* kLibraryName =
            "Trailrig, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null";

        std::optional<std::vector<int32_t>> lastLvlN; // empty: saved without an array

        PlayerSave() = default;

        enum class Decoded { Record, EmptyRoot, OtherRecord, Failed };
        // The whole save stream, laid out as the usual writer does.
        std::string encode() const;
        // Reads a save stream, `error` set unless it gives Record or EmptyRoot:
        // Failed when the stream is malformed (the serialiser's own errors,
        // lastLvlN of another type among them); OtherRecord when it is sound but
        // its root is another class or a PlayerSave without lastLvlN.
        static Decoded decode(std::string_view bytes, PlayerSave& out, std::string& error);
    };

    static constexpr const char* kSaveFileName = "plrData.dat";
    static constexpr size_t kMaxSaveFileSize = 64 * 1024;

    // The singleton; reads empty once the record is gone.
    static tr::Ref<DATA> gd;

    int32_t Version = 25;
    std::string levelToLoad = "a";
    int32_t currLevel = 0;
    bool optMusicOn = false;
    int32_t optSteerRate = 0;
    int32_t optSteerReturn = 0;
    int32_t optControlType = 0;
    int32_t optSteerPos = 0;
    int32_t sccount = 0;
    float menuAS = 1.0f;
    float menuLC = 2.0f;
    std::string lvlCar;
    int32_t lvlLocation = 0;
    int32_t lvlType = 0;
    std::vector<int32_t> lastLvlN;

    // Reads the save file into lastLvlN (see the file comment). False when a
    // save file exists but cannot be read; lastLvlN then holds four zeros.
    bool load();
    // Writes lastLvlN to the save file. Does nothing before load() has run, so
    // a record that never loaded cannot overwrite the player's progress.
    void save();
    std::string savePath() const;
    // Developer aid (bound to no control): a screenshot at the screen's own
    // resolution as "Screenshot<sccount>.png" in the screenshot folder.
    void screenShot();

    void onCreate() override;
    void onSceneStart() override;
    void onAfterFrame() override;
    void onBackground() override;
    void onQuit() override;

  private:
    void keepUnreadableFile(const std::string& path);
    void clampProgress();
    nlohmann::json reportJson() const;

    bool loaded_ = false;
    bool saveBlocked_ = false;   // the file must not be replaced in this run (see load())
    std::vector<int32_t> saved_; // lastLvlN as last loaded or saved
};
