#pragma once
// The controller of the menu scene: one panel on screen at a time with a
// history for going back, the location, stage, free-level and course choice,
// the banners, the menu advert rule, the car showcase and the options.
//
// Panel numbers are indexes into uiPanels; the code itself knows 0 (the main
// panel, which carries btnB1..btnB4) and 9 (the car panel). Every other number
// comes from the scene's buttons. A back request (any negative number, or the
// back key) that finds fewer than two entries in the history stays on the main
// panel.
//
// The choice of level reaches the loading scene through the game-state record
// DATA (levelToLoad, currLevel, lvlType, lvlLocation, lvlCar); the options are
// written to the preference store as soon as they change.
//
// Each stage and course button carries, below its own image, first the label
// with its number and then a child object whose name starts with "txtBest"
// and whose label shows the best time stored for it, in the stage timer's
// clock format (empty while none is stored).
//
// Sections of the .cpp: scene start, panels and banners, level choice, car
// showcase, options, helpers.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Registry.h"

namespace tr {
class UiText;
class AudioSource;
class Object;
} // namespace tr
class DATA;

class MainMenu : public tr::Component {
    TR_COMPONENT(MainMenu)
  public:
    static constexpr int kMainPanel = 0;
    static constexpr int kCarPanel = 9;
    static constexpr int kCourseButtons = 15;
    static constexpr const char* kDefaultCar = "RW1_1-5";
    static constexpr const char* kBestLabel = "txtBest";

    std::vector<tr::ObjectRef> uiPanels;
    std::vector<tr::ObjectRef> optRRGroup;
    tr::Ref<tr::UiText> txtMusic;
    tr::Ref<tr::UiText> txtControlType;
    tr::Ref<tr::UiText> txtSteerPos;
    tr::Ref<tr::UiText> txtSteerRate;
    tr::Ref<tr::UiText> txtReturnRate;
    std::vector<tr::ObjectRef> btnLevel;  // entry i: course i + 1
    std::vector<tr::ObjectRef> btnLevelN; // entry i: stage i + 1 of the open location
    std::string btnLocked;                // sprite of a locked level button
    std::string btnOpen;                  // sprite of an open stage button
    std::vector<tr::ObjectRef> rrElements;
    tr::ObjectRef pnlAdvert;
    tr::ObjectRef btnAd1, btnAd2;
    tr::ObjectRef btnB1, btnB2, btnB3, btnB4;
    tr::ObjectRef btnB2_1, btnB2_2, btnB2_3, btnB2_4;
    tr::ObjectRef carSpawnPoint; // its world position and rotation place the showcase car
    tr::ObjectRef cmc;           // the showcase car on show now

  private:
    std::vector<std::string> cars;
    int32_t carSel = 0;

  public:
    // History of shown panels; the last entry is the panel on screen.
    std::vector<int32_t> menuMap;

    // Optional: shows which car of the list is on show ("Truck 2 of 6").
    tr::Ref<tr::UiText> txtCar;

    void onSceneStart() override;
    void onFrame() override;

    // ---- panels and banners ----------------------------------------------------
    void setMenuPanel(int num);
    void showBanner();
    void showBanner2();
    void clickBanner(std::string url);
    void exitGame();

    // ---- level choice --------------------------------------------------------------
    void loadFreeLvl(std::string ln);
    void loadStageLvl(int n);
    void prepareLvlMenu();
    void prepareLvlMenuN();
    void setLocationStages(int setLoc);
    void selectLevelN(int n);
    void selectLevelFree(std::string ln);

    // ---- car showcase ----------------------------------------------------------------
    void carSpawn(int step);
    void loadCarMenu();
    void cleanCarMenu();
    void loadGame();

    // ---- options -----------------------------------------------------------------------
    void prepareOptMenu();
    void setMusic();
    void setControlType(int step);
    void setSteerPos(int step);
    void setSteerRate(int step);
    void setReturnRate(int step);

    // ---- rules, shared with tests ------------------------------------------------------
    // Which banner of a set (0..3) a draw r of 1..100 shows: weights 39, 20, 20, 21.
    static int bannerFor(int r);
    // The menu advert test: shown / starts divided in single precision, then
    // compared in double precision with 0.31.
    static bool advertDue(float shown, float starts);
    static const char* musicLabel(bool on);
    static const char* controlTypeLabel(int v);
    static const char* steerPosLabel(int v);
    static const char* steerRateLabel(int v);
    static const char* returnRateLabel(int v);

    int selectedCar() const { return carSel; }
    const std::vector<std::string>& carList() const { return cars; }

  private:
    DATA* record(const char* op);
    tr::AudioSource* music() const;
    void drawBanner(const tr::ObjectRef* set);
    void setBest(tr::Object* button, const std::string& prefKey, bool open);
    void storeOption(const char* key, int32_t value);
    void stepOption(int32_t& field, int step, int lo, int hi, const char* key);

    bool warnedNoRecord_ = false;
};
