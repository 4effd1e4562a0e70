#pragma once
// What the advert service answers, and the listener interfaces through which it
// answers. Every answer arrives on the main thread during a later frame, never
// inside the call that asked; a listener that has been destroyed by then is
// simply not called.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tr {

enum class AdvertError {
    Unknown,         // a failure with no better name
    NotInitialised,  // load or show before initialisation completed
    InvalidGameId,   // the game identifier is not 7 decimal digits
    InvalidArgument, // an empty advert unit id
    NetworkDown,     // the advert network cannot be reached
    NoFill,          // no advert is available for the unit
    NotLoaded,       // show of a unit that has no loaded advert
    AlreadyShowing,  // show while another advert is on screen
    DisplayFailed,   // the advert could not be put on screen
};

// How a shown advert ended.
enum class AdvertCompletion {
    Completed,   // the player closed it with its close button
    Expired,     // it closed itself after its display time
    Interrupted, // the service shut down while it was on screen
};

// The names as the service writes them in logs and settings ("NoFill").
const char* advertErrorName(AdvertError e);
const char* advertCompletionName(AdvertCompletion c);
std::optional<AdvertError> advertErrorFromName(std::string_view name);

// Base of every listener: a token by which the service tells whether the
// listener still exists when an answer is due.
class AdvertListener {
  public:
    std::weak_ptr<const void> listenerLife() const { return life_; }

  protected:
    AdvertListener() = default;
    AdvertListener(const AdvertListener&) {} // a copy is another listener
    AdvertListener& operator=(const AdvertListener&) { return *this; }
    ~AdvertListener() = default;

  private:
    std::shared_ptr<const char> life_ = std::make_shared<const char>('l');
};

class AdvertInitListener : public AdvertListener {
  public:
    virtual void onAdvertsReady() = 0;
    virtual void onAdvertsFailed(AdvertError error, const std::string& message) = 0;

  protected:
    ~AdvertInitListener() = default;
};

class AdvertLoadListener : public AdvertListener {
  public:
    virtual void onAdvertLoaded(const std::string& unitId) = 0;
    virtual void onAdvertLoadFailed(const std::string& unitId, AdvertError error,
                                    const std::string& message) = 0;

  protected:
    ~AdvertLoadListener() = default;
};

class AdvertShowListener : public AdvertListener {
  public:
    virtual void onAdvertShowFailed(const std::string& unitId, AdvertError error,
                                    const std::string& message) = 0;
    virtual void onAdvertShowStart(const std::string& unitId) = 0;
    virtual void onAdvertShowClick(const std::string& unitId) = 0;
    virtual void onAdvertShowComplete(const std::string& unitId, AdvertCompletion how) = 0;

  protected:
    ~AdvertShowListener() = default;
};

} // namespace tr
