/*
 * Keeps the preferences in a map that is loaded once at construction and written out whole after
 * each accepted change. Loading decides whether this run may write at all: persist_ starts true
 * and is only ever cleared, after which setters change memory alone. Getters read the map and
 * never touch the disk.
 */
#include "engine/save/PreferenceStore.h"

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/save/AtomicFile.h"

namespace tr {

TR_REGISTER_MODULE(PreferenceStore, 0);

PreferenceStore::PreferenceStore(Engine& e) : Module(e), path_(e.dataDir() + "/" + kFileName) {
    open();
}

void PreferenceStore::open() {
    bool owner = engine_.mayWriteData();
    // Without ownership the file is still read, but the temporaries are left alone, since they may
    // belong to the game that holds the folder.
    if (!owner)
        persist_ = false; // the engine has said why
    else
        AtomicFile::removeStaleTemporaries(path_);
    AtomicFile::ReadResult r = AtomicFile::read(path_, PreferenceFile::kMaxFileSize);
    // No file yet is a normal start: the map is empty and an owner creates the file with its first
    // set.
    if (r.status == AtomicFile::Status::Missing) return;
    if (r.status == AtomicFile::Status::NotRegular || r.status == AtomicFile::Status::Unreadable) {
        // Not damage: the file may be whole and only out of reach. Writing a fresh
        // store over it would lose every option and best time.
        persist_ = false;
        log("preferences: " + r.error + "; it is left as it is and this run saves no preferences");
        return;
    }
    // Holds the read error for the remaining failure statuses; after a good read, decode replaces
    // it with its own reason.
    std::string why = r.error;
    if (r.status == AtomicFile::Status::Ok) {
        if (PreferenceFile::decode(r.bytes, entries_, why)) return;
    }
    // Only the owner may rename the file, so this run just starts empty.
    if (!owner) {
        log("preferences: " + path_ + " cannot be read (" + why + "); starting empty");
        return;
    }
    std::string moveError;
    std::string kept = AtomicFile::moveAside(path_, ".bad", moveError);
    if (kept.empty()) {
        // Saving now would overwrite the damaged bytes that could not be kept.
        persist_ = false;
        log("preferences: " + path_ + " cannot be read (" + why + ") nor moved aside (" +
            moveError + "); this run keeps its preferences in memory only");
    } else {
        log("preferences: " + path_ + " cannot be read (" + why + "); kept as " + kept +
            ", starting empty");
    }
}

int32_t PreferenceStore::getInt(std::string_view key) const {
    auto it = entries_.find(key);
    return it != entries_.end() && it->second.type == PreferenceFile::Value::Type::Int
               ? it->second.i
               : 0;
}

float PreferenceStore::getFloat(std::string_view key) const {
    auto it = entries_.find(key);
    return it != entries_.end() && it->second.type == PreferenceFile::Value::Type::Float
               ? it->second.f
               : 0.0f;
}

void PreferenceStore::setInt(const std::string& key, int32_t value) {
    PreferenceFile::Value v;
    v.type = PreferenceFile::Value::Type::Int;
    v.i = value;
    set(key, v);
}

void PreferenceStore::setFloat(const std::string& key, float value) {
    PreferenceFile::Value v;
    v.type = PreferenceFile::Value::Type::Float;
    v.f = value;
    set(key, v);
}

void PreferenceStore::set(const std::string& key, const PreferenceFile::Value& v) {
    if (key.size() > PreferenceFile::kMaxKeyLength) {
        log("preferences: a key of " + std::to_string(key.size()) +
            " characters is too long; not stored");
        return;
    }
    // Memory changes before the write, so after a failed save the new value still reads back, and
    // the next set tries the whole store again.
    entries_[key] = v;
    if (!persist_) return;
    std::string error;
    if (!AtomicFile::write(path_, PreferenceFile::encode(entries_), error))
        log("preferences: cannot save " + path_ + ": " + error);
}

void PreferenceStore::report(nlohmann::json& out) {
    nlohmann::json j = nlohmann::json::object();
    for (auto& [key, v] : entries_) {
        if (v.type == PreferenceFile::Value::Type::Int)
            j[key] = {{"type", "int"}, {"value", v.i}};
        else
            j[key] = {{"type", "float"}, {"value", v.f}};
    }
    out["prefs"] = std::move(j);
}

} // namespace tr
