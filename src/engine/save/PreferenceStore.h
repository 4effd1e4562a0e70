#pragma once
// The persistent preference store: keys holding a 32-bit integer or a
// single-precision float, kept in "prefs.dat" in the engine's data folder.
// Reach it as tr::engine().module<tr::PreferenceStore>().
//
// A key that was never written reads as 0 or 0.0; so does a key read as the
// other type than it was written with. Every write puts the whole store on the
// disk at once, atomically, before it returns: a crash or a kill leaves the
// file as it was before or after the write.
//
// A damaged file is logged, renamed aside ("prefs.dat.bad", never over an
// older kept copy) so its bytes are kept, and the store starts empty. A file
// that cannot be read for lack of permission or an I/O error, or that is not a
// regular file, is left alone: the store starts empty and runs from memory for
// this run, as it does when the damaged file cannot be moved or another game
// holds the data folder.
#include <string>
#include <string_view>

#include "engine/core/Module.h"
#include "engine/save/PreferenceFile.h"

namespace tr {

class PreferenceStore : public Module {
  public:
    static constexpr const char* kFileName = "prefs.dat";

    explicit PreferenceStore(Engine& e);

    int32_t getInt(std::string_view key) const;
    float getFloat(std::string_view key) const;
    // A key longer than PreferenceFile::kMaxKeyLength is refused with a log line.
    void setInt(const std::string& key, int32_t value);
    void setFloat(const std::string& key, float value);

    // For tests, tools and the report; the game itself never asks.
    bool has(std::string_view key) const { return entries_.find(key) != entries_.end(); }
    const PreferenceFile::Entries& entries() const { return entries_; }
    const std::string& path() const { return path_; }

    void report(nlohmann::json& out) override;

  private:
    void open();
    void set(const std::string& key, const PreferenceFile::Value& v);

    std::string path_;
    PreferenceFile::Entries entries_;
    bool persist_ = true;
};

} // namespace tr
