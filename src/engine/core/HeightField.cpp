/*
 * Builds height grids from JSON or 16-bit PNG data and answers height and normal queries on them.
 * A load by asset name resolves to a full path, then goes through a shared cache and a list of
 * reads in progress, both under one mutex, before a reader parses the file. Both readers end in
 * the constructor, which normalises the size and turns 0..1 values into metres. Queries find the
 * cell under a point and interpolate its four corners; they change nothing, so a finished grid can
 * be read from several threads.
 */
#include "engine/core/HeightField.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "engine/core/Engine.h"

// stb_image with file-local linkage, PNG only: no symbol can clash with another
// part of the program that compiles its own copy.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO_WARNINGS
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace tr {

// At least 2 x 2 samples are kept, so the spacing never divides by zero and a cell always has four
// corners. Values missing from heights01 stay 0 and surplus ones are ignored.
HeightField::HeightField(int nx, int nz, Vec3 size, const std::vector<float>& heights01)
    : nx_(std::max(nx, 2)), nz_(std::max(nz, 2)), size_(size) {
    // A width or depth that is not positive falls back to 1 m per sample: 5 samples span 4 m.
    size_.x = size_.x > 0 ? size_.x : float(nx_ - 1);
    size_.z = size_.z > 0 ? size_.z : float(nz_ - 1);
    size_.y = size_.y >= 0 ? size_.y : 0;
    h_.assign(size_t(nx_) * size_t(nz_), 0.0f);
    for (size_t k = 0; k < h_.size() && k < heights01.size(); ++k) {
        float v = heights01[k];
        // NaN would pass through clamp and spoil every height interpolated from it, so non-finite
        // values become 0, infinity included.
        v = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
        h_[k] = v * size_.y;
    }
    auto [lo, hi] = std::minmax_element(h_.begin(), h_.end());
    minH_ = *lo;
    maxH_ = *hi;
}

float HeightField::sample(int i, int j) const {
    i = std::clamp(i, 0, nx_ - 1);
    j = std::clamp(j, 0, nz_ - 1);
    return h_[size_t(j) * size_t(nx_) + size_t(i)];
}

HeightField::Cell HeightField::cellAt(float x, float z) const {
    float fx = std::clamp(x / spacingX(), 0.0f, float(nx_ - 1));
    float fz = std::clamp(z / spacingZ(), 0.0f, float(nz_ - 1));
    // The far edge belongs to the last cell, not to one beyond it: with nx = 5 and 1 m spacing, x
    // = 4 gives i = 3 and u = 1, which reads column 4 exactly.
    int i = std::min(int(fx), nx_ - 2);
    int j = std::min(int(fz), nz_ - 2);
    return {fx - float(i),    fz - float(j),    sample(i, j),
            sample(i + 1, j), sample(i, j + 1), sample(i + 1, j + 1)};
}

// Blends along x on both cell rows, then along z. Corners h00 = 0, h10 = 2, h01 = 4, h11 = 6 at u
// = 0.5, v = 0.25 give 1 * 0.75 + 5 * 0.25 = 2.
float HeightField::heightAt(float x, float z) const {
    Cell c = cellAt(x, z);
    return (c.h00 * (1 - c.u) + c.h10 * c.u) * (1 - c.v) + (c.h01 * (1 - c.u) + c.h11 * c.u) * c.v;
}

Vec3 HeightField::normalAt(float x, float z) const {
    Cell c = cellAt(x, z);
    float dhdx = ((c.h10 - c.h00) * (1 - c.v) + (c.h11 - c.h01) * c.v) / spacingX();
    float dhdz = ((c.h01 - c.h00) * (1 - c.u) + (c.h11 - c.h10) * c.u) / spacingZ();
    // A surface y = h(x, z) has the normal (-dh/dx, 1, -dh/dz); the fixed 1 keeps its length above
    // zero. A rise of 1 m per metre along x gives about (-0.71, 0.71, 0).
    return glm::normalize(Vec3(-dhdx, 1.0f, -dhdz));
}

namespace {

// Guards cache() and also the map of running loads in loadFile.
std::mutex& cacheMutex() {
    static std::mutex m;
    return m;
}
// Weak pointers let a grid go when its last holder drops it; the expired entry stays until the
// same key is loaded again.
std::map<std::string, std::weak_ptr<const HeightField>>& cache() {
    static std::map<std::string, std::weak_ptr<const HeightField>> c;
    return c;
}

// Keeps the trailing slash so a file name can be appended directly: "a/b.json" gives "a/", and
// "b.json" gives an empty string.
std::string folderOf(const std::string& file) {
    size_t s = file.find_last_of('/');
    return s == std::string::npos ? std::string() : file.substr(0, s + 1);
}

std::shared_ptr<const HeightField> readPng(const std::string& file, Vec3 size, std::string& error) {
    int w = 0, h = 0, ch = 0;
    // Asks for one 16-bit channel whatever the file holds; 8-bit pixels are widened, so 255
    // becomes 65535 and still reads as 1.0.
    stbi_us* px = stbi_load_16(file.c_str(), &w, &h, &ch, 1);
    if (!px) {
        error = file + ": not a readable PNG (" + std::string(stbi_failure_reason()) + ")";
        return nullptr;
    }
    if (w < 2 || h < 2) {
        stbi_image_free(px);
        error = file + ": a height image needs at least 2 x 2 pixels";
        return nullptr;
    }
    std::vector<float> v(size_t(w) * size_t(h));
    for (size_t k = 0; k < v.size(); ++k)
        v[k] = float(px[k]) / 65535.0f;
    stbi_image_free(px);
    if (size.x <= 0) size.x = float(w - 1);
    if (size.z <= 0) size.z = float(h - 1);
    // The constructor takes a height of 0 as a flat grid, so the 1 m default has to be set here.
    if (size.y <= 0) size.y = 1.0f;
    return std::make_shared<const HeightField>(w, h, size, v);
}

std::shared_ptr<const HeightField> readJson(const std::string& file, std::string& error) {
    std::ifstream in(file);
    if (!in) {
        error = file + ": file not found";
        return nullptr;
    }
    // With exceptions turned off, bad JSON comes back as a discarded value, tested next.
    nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        error = file + ": not a JSON object";
        return nullptr;
    }
    Vec3 size(0);
    if (j.contains("size")) {
        const auto& s = j["size"];
        if (!s.is_array() || s.size() != 3 || !s[0].is_number() || !s[1].is_number() ||
            !s[2].is_number()) {
            error = file + ": 'size' must be [x, y, z]";
            return nullptr;
        }
        size = Vec3(s[0].get<float>(), s[1].get<float>(), s[2].get<float>());
    }
    if (j.contains("image")) {
        if (!j["image"].is_string()) {
            error = file + ": 'image' must be a path";
            return nullptr;
        }
        return readPng(folderOf(file) + j["image"].get<std::string>(), size, error);
    }
    const auto& n = j.value("samples", nlohmann::json());
    if (!n.is_array() || n.size() != 2 || !n[0].is_number_integer() || !n[1].is_number_integer()) {
        error = file + ": 'samples' must be [nx, nz]";
        return nullptr;
    }
    int nx = n[0].get<int>(), nz = n[1].get<int>();
    // The upper bound also keeps nx * nz within int: 8193 * 8193 is about 67 million.
    if (nx < 2 || nz < 2 || nx > 8193 || nz > 8193) {
        error = file + ": 'samples' must be 2..8193 in each direction";
        return nullptr;
    }
    const auto& hs = j.value("heights", nlohmann::json());
    if (!hs.is_array() || hs.size() != size_t(nx) * size_t(nz)) {
        error = file + ": 'heights' must hold nx * nz = " + std::to_string(nx * nz) + " numbers";
        return nullptr;
    }
    std::vector<float> v;
    v.reserve(hs.size());
    for (auto& x : hs) {
        if (!x.is_number()) {
            error = file + ": 'heights' holds numbers only";
            return nullptr;
        }
        v.push_back(x.get<float>());
    }
    // Only a missing 'size' gets 1 m of height; an explicit height of 0 stays and makes a flat
    // grid. Zero x and z are left to the constructor.
    if (size.y <= 0 && !j.contains("size")) size.y = 1;
    return std::make_shared<const HeightField>(nx, nz, size, v);
}

} // namespace

std::shared_ptr<const HeightField> HeightField::loadFile(const std::string& file,
                                                         std::string& error, Vec3 imageSize) {
    bool png = file.size() > 4 && file.compare(file.size() - 4, 4, ".png") == 0;
    std::string key = file;
    // The size is baked into a PNG's grid, so each size needs its own entry. JSON files carry
    // their own size and ignore imageSize.
    if (png)
        key += "|" + std::to_string(imageSize.x) + "," + std::to_string(imageSize.y) + "," +
               std::to_string(imageSize.z);
    // Loads may come from workers (a scene read ahead) and the main thread at
    // once: one reads the file, the others wait for it, so all get one grid.
    using Loaded = std::pair<std::shared_ptr<const HeightField>, std::string>;
    static std::map<std::string, std::shared_future<Loaded>> loading;
    std::promise<Loaded> mine;
    {
        std::unique_lock<std::mutex> lock(cacheMutex());
        if (auto it = cache().find(key); it != cache().end())
            if (auto sp = it->second.lock()) return sp;
        if (auto it = loading.find(key); it != loading.end()) {
            std::shared_future<Loaded> other = it->second;
            // The lock must go before waiting: the loading thread needs the same mutex to publish
            // its result, so holding it here would deadlock.
            lock.unlock();
            const Loaded& l = other.get();
            if (!l.first) error = l.second;
            return l.first;
        }
        // Registered under the same lock as the two lookups, so no second thread can start reading
        // this key in between.
        loading[key] = mine.get_future().share();
    }
    std::shared_ptr<const HeightField> hf =
        png ? readPng(file, imageSize, error) : readJson(file, error);
    // The file was read without the lock, so loads of other keys could go on meanwhile. Filling
    // the cache and erasing the running entry under one lock means a newcomer finds one or the
    // other. A failure is handed to the waiters but not cached, so a later call reads the file
    // again.
    std::lock_guard<std::mutex> lock(cacheMutex());
    if (hf) cache()[key] = hf;
    mine.set_value({hf, error});
    loading.erase(key);
    return hf;
}

std::shared_ptr<const HeightField> HeightField::load(const std::string& path, std::string& error,
                                                     Vec3 imageSize) {
    // The name check is made here only; loadFile opens whatever path it is given.
    if (!Engine::isAssetName(path)) {
        error = "height field path '" + path + "' must name a file under assets/";
        return nullptr;
    }
    // Without a running engine the built-in assets folder is used, so grids can be loaded before
    // one exists.
    std::string dir = Engine::current() ? Engine::current()->config().assetsDir
                                        : std::string(TRAILRIG_ASSETS_DIR);
    return loadFile(dir + "/" + path, error, imageSize);
}

} // namespace tr
