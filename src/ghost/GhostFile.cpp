/*
 * Turns a recorded run into one checksummed block of bytes and back, and moves that block between
 * memory and disk. encode() and decode() walk the same fields in the same order, so a change of
 * width or order in one needs the same change in the other and in sampleBytes(). Wheel spin
 * travels as differences, for which both sides keep a running total in whole tenths. save()
 * encodes in memory before it touches the disk, while load() reads, decodes and then settles what
 * becomes of a file that was refused.
 */
#include "ghost/GhostFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

#include "engine/core/Log.h"
#include "engine/save/AtomicFile.h"
#include "engine/save/LittleEndian.h"
#include "engine/save/PreferenceFile.h"

namespace {

constexpr char kMagic[4] = {'T', 'R', 'G', 'H'};
// 8388607, so a position in millimetres reaches about 8388.6 units to either side of the origin.
constexpr int32_t kMaxI24 = (1 << 23) - 1;
constexpr float kRotRange = 0.70710678f; // the three smaller components lie within it
constexpr int kRotBits = 15;
constexpr int kRotMax = (1 << kRotBits) - 1;
constexpr float kSpinUnit = 0.1f; // degrees
// Bounds a decoded file must keep.
constexpr float kMaxSteerStep = 2.0f;  // 254 degrees of steer
constexpr float kMaxHeightStep = 0.1f; // 12.7 units below the mount
constexpr float kMaxMount = 100.0f;

// Position takes 9 bytes, rotation 6, and each wheel 4 (spin 2, steer 1, height 1). decode()
// requires the rest of the file to be exactly the sample count times this, so it must match what
// the sample loop in encode() writes.
size_t sampleBytes(size_t wheels) { return 9 + 6 + wheels * 4; }

// ---- writing ------------------------------------------------------------------------------

void putU8(std::string& o, uint32_t v) { tr::putLittleEndian(o, v, 1); }
void putU16(std::string& o, uint32_t v) { tr::putLittleEndian(o, v, 2); }
void putU32(std::string& o, uint32_t v) { tr::putLittleEndian(o, v, 4); }
// Copies the bit pattern; a cast would turn the value into an integer and lose the fraction.
void putF32(std::string& o, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    putU32(o, v);
}
// The unsigned cast keeps the two's complement pattern, so -1 is stored as FF FF FF and i24() in
// the reader restores the sign.
void putI24(std::string& o, int32_t v) { tr::putLittleEndian(o, static_cast<uint32_t>(v), 3); }

int32_t millimetres(float x) {
    double mm = std::round(static_cast<double>(x) * 1000.0);
    // Must come before the clamp: clamping lets NaN through, and casting NaN to an integer is
    // undefined.
    if (!std::isfinite(mm)) return 0;
    return static_cast<int32_t>(std::clamp(mm, -double(kMaxI24), double(kMaxI24)));
}

// Whole steps nearest to `v`, held within `limit` either way: 10 in steps of 0.2 gives 50. A step
// of 0 means the wheel's values were all zero or not finite, and returning 0 then avoids dividing
// by it.
int steps(float v, float step, int limit) {
    if (step <= 0 || !std::isfinite(v)) return 0;
    double s = std::round(static_cast<double>(v) / step);
    return static_cast<int>(std::clamp(s, -double(limit), double(limit)));
}

// The largest component is left out and rebuilt from the unit length.
void putRotation(std::string& o, tr::Quat q) {
    float len = glm::length(q);
    // Written as !(len > ...) so that NaN is caught too; a rotation without a usable length
    // becomes the identity before normalize() would divide by it.
    if (!(len > 1e-6f) || !std::isfinite(len)) q = tr::Quat(1, 0, 0, 0);
    q = glm::normalize(q);
    float c[4] = {q.w, q.x, q.y, q.z};
    int big = 0;
    for (int i = 1; i < 4; ++i)
        if (std::fabs(c[i]) > std::fabs(c[big])) big = i;
    // q and -q are the same rotation. Flipping all signs when the largest component is negative
    // makes the one left out positive, which is what the square root in Reader::rotation() yields.
    float sign = c[big] < 0 ? -1.0f : 1.0f;
    uint64_t bits = static_cast<uint64_t>(big);
    int shift = 2;
    for (int i = 0; i < 4; ++i) {
        if (i == big) continue;
        // Maps -kRotRange..kRotRange to 0..1, then to 0..32767. A component of 0 becomes 0.5 and
        // then code 16384, which reads back as about 0.00002 and not exactly 0.
        float unit = (sign * c[i] / kRotRange + 1.0f) * 0.5f;
        auto code =
            static_cast<uint64_t>(std::clamp<long>(std::lround(unit * kRotMax), 0, kRotMax));
        bits |= code << shift;
        shift += kRotBits;
    }
    // The codes sit at bits 2, 17 and 32, so 47 of the 48 bits are used.
    tr::putLittleEndian(o, bits, 6);
}

// ---- reading ------------------------------------------------------------------------------

struct Reader {
    // `ok` never returns to true once a read falls short, and later reads then give 0 without
    // moving `at`. Callers can therefore read several fields and test `ok` once afterwards.
    std::string_view b;
    size_t at = 0;
    bool ok = true;

    bool need(size_t n) {
        // Subtracting cannot wrap, because `at` moves only after the bytes were found to be there;
        // `at + n` could overflow for a huge `n`.
        if (!ok || b.size() - at < n) ok = false;
        return ok;
    }
    uint64_t le(int n) {
        if (!need(size_t(n))) return 0;
        uint64_t v = tr::getLittleEndian(reinterpret_cast<const unsigned char*>(b.data()) + at, n);
        at += size_t(n);
        return v;
    }
    uint32_t u8() { return static_cast<uint32_t>(le(1)); }
    uint32_t u16() { return static_cast<uint32_t>(le(2)); }
    uint32_t u32() { return static_cast<uint32_t>(le(4)); }
    float f32() {
        uint32_t v = u32();
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
    int32_t i24() {
        auto v = static_cast<uint32_t>(le(3));
        // Bit 23 is the sign of a 24-bit value; filling the top byte extends it, so 0xFFFFFF
        // becomes -1.
        if (v & 0x800000u) v |= 0xFF000000u;
        return static_cast<int32_t>(v);
    }
    tr::Quat rotation() {
        uint64_t bits = le(6);
        int big = static_cast<int>(bits & 3);
        float c[4];
        float sum = 0;
        int shift = 2;
        for (int i = 0; i < 4; ++i) {
            if (i == big) continue;
            float unit = static_cast<float>((bits >> shift) & kRotMax) / kRotMax;
            c[i] = (unit * 2.0f - 1.0f) * kRotRange;
            sum += c[i] * c[i];
            shift += kRotBits;
        }
        // Three codes at their extremes would sum to 1.5, so the max() keeps the root from
        // becoming NaN; normalize() then takes out what the rounding of the codes left.
        c[big] = std::sqrt(std::max(0.0f, 1.0f - sum));
        return glm::normalize(tr::Quat(c[0], c[1], c[2], c[3]));
    }
};

bool finite(float f) { return std::isfinite(f); }

// Returns false in every case, so a caller can set the reason and leave in one statement.
bool fail(std::string& error, const std::string& why) {
    error = why;
    return false;
}

} // namespace

// No slash passes and no "..", so an identifier cannot step out of a folder when it is made part
// of a path. The length limit also lets it fit the single length byte in the file.
bool GhostFile::plainName(std::string_view id) {
    if (id.empty() || id.size() > kMaxCarId || id.find("..") != std::string_view::npos)
        return false;
    return std::all_of(id.begin(), id.end(), [](char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
               ch == '_' || ch == '-' || ch == '.';
    });
}

// All refusals come before out.clear(), so a run that is turned down leaves `out` as it was.
bool GhostFile::encode(const GhostRun& run, std::string& out, std::string& error) {
    size_t wheels = run.wheelCount();
    if (wheels > kMaxWheels) return fail(error, std::to_string(wheels) + " wheels, more than kept");
    if (!plainName(run.carId)) return fail(error, "the car identifier is not a plain name");
    // !(runTime > 0) refuses NaN as well as zero and negative times.
    if (!(run.runTime > 0) || run.runTime > kMaxRunTime)
        return fail(error, "a run of " + std::to_string(run.runTime) + " s is not kept");
    if (run.checkpoints.size() > kMaxCheckpoints) return fail(error, "too many checkpoints");
    if (run.sampleCount() == 0) return fail(error, "the run has no samples");

    // Each wheel's steer and height in steps of its own, from its largest value.
    std::vector<float> steerStep(wheels, 0), heightStep(wheels, 0);
    // A first pass over the samples finds each wheel's largest steer and height, since the steps
    // go into the header ahead of the samples. Values that are not finite are left out of the
    // scale.
    GhostPose p;
    for (size_t i = 0; i < run.sampleCount(); ++i) {
        run.sample(i, p);
        for (size_t w = 0; w < wheels; ++w) {
            if (finite(p.wheels[w].steer))
                steerStep[w] = std::max(steerStep[w], std::fabs(p.wheels[w].steer));
            if (finite(p.wheels[w].height))
                heightStep[w] = std::max(heightStep[w], std::fabs(p.wheels[w].height));
        }
    }
    for (size_t w = 0; w < wheels; ++w) {
        // The largest value lands on 127: a wheel that steers up to 25.4 degrees gets steps of
        // 0.2. Where the cap on the step applies, steps() cuts larger values off at 127 steps.
        steerStep[w] = std::min(steerStep[w] / 127.0f, kMaxSteerStep);
        heightStep[w] = std::min(heightStep[w] / 127.0f, kMaxHeightStep);
    }

    out.clear();
    // Only a size hint; 36 is the nine floats per wheel and 8 the id and time of a checkpoint.
    out.reserve(64 + wheels * 36 + run.checkpoints.size() * 8 +
                run.sampleCount() * sampleBytes(wheels));
    out.append(kMagic, 4);
    putU8(out, kVersion);
    putU8(out, static_cast<uint32_t>(run.kind));
    putU8(out, static_cast<uint32_t>(wheels));
    // decode() refuses a file in which this byte is not 0.
    putU8(out, 0);
    putF32(out, run.runTime);
    putU8(out, static_cast<uint32_t>(run.carId.size()));
    out += run.carId;
    for (size_t w = 0; w < wheels; ++w) {
        const GhostMount& m = run.mounts[w];
        // decode() accepts a mount rotation only when its length is within 0.01 of 1.
        tr::Quat r = glm::normalize(m.rotation);
        for (float f : {m.position.x, m.position.y, m.position.z, r.w, r.x, r.y, r.z})
            putF32(out, finite(f) ? std::clamp(f, -kMaxMount, kMaxMount) : 0.0f);
        putF32(out, steerStep[w]);
        putF32(out, heightStep[w]);
    }
    putU16(out, static_cast<uint32_t>(run.checkpoints.size()));
    for (const GhostCheckpoint& c : run.checkpoints) {
        putU32(out, static_cast<uint32_t>(c.id));
        // decode() refuses a checkpoint time past the run time, so times are held within it here.
        putF32(out, std::clamp(finite(c.time) ? c.time : 0.0f, 0.0f, run.runTime));
    }
    putU32(out, static_cast<uint32_t>(run.sampleCount()));
    std::vector<int64_t> spinAt(wheels, 0); // what the reader will have summed so far
    for (size_t i = 0; i < run.sampleCount(); ++i) {
        run.sample(i, p);
        putI24(out, millimetres(p.position.x));
        putI24(out, millimetres(p.position.y));
        putI24(out, millimetres(p.position.z));
        putRotation(out, p.rotation);
        for (size_t w = 0; w < wheels; ++w) {
            const GhostWheel& g = p.wheels[w];
            // The total is rounded, not the change, so errors do not pile up. A wheel turning 0.26
            // degrees a sample has totals of 3, 5 and 8 tenths and stores 3, 2 and 3. A spin that
            // is not finite stores no change.
            double tenths = finite(g.spin) ? std::round(g.spin / kSpinUnit) : double(spinAt[w]);
            int64_t change =
                std::clamp<int64_t>(static_cast<int64_t>(tenths) - spinAt[w], INT16_MIN, INT16_MAX);
            // Adds what was stored after clamping, not what was wanted, so a jump beyond 16 bits
            // is caught up over the following samples.
            spinAt[w] += change;
            putU16(out, static_cast<uint32_t>(static_cast<uint16_t>(change)));
            putU8(out,
                  static_cast<uint32_t>(static_cast<uint8_t>(steps(g.steer, steerStep[w], 127))));
            putU8(out,
                  static_cast<uint32_t>(static_cast<uint8_t>(steps(g.height, heightStep[w], 127))));
        }
    }
    // The checksum is worked out before its own four bytes are appended, so it covers everything
    // ahead of them.
    putU32(out, tr::PreferenceFile::crc32(out));
    return true;
}

bool GhostFile::decode(std::string_view bytes, GhostRun::Kind expected, GhostRun& out,
                       std::string& error) {
    // The caller's run is emptied first and filled only by the move at the end, so a refused file
    // leaves an empty run and never half of one.
    out = GhostRun{};
    // 12 bytes are the magic, the four header bytes and the checksum; this minimum also keeps
    // size() - 4 below from wrapping.
    if (bytes.size() < 4 + 4 + 4 || std::memcmp(bytes.data(), kMagic, 4) != 0)
        return fail(error, "not a ghost file");
    if (bytes.size() > kMaxFileSize) return fail(error, "larger than a ghost file may be");
    std::string_view body = bytes.substr(0, bytes.size() - 4);
    Reader crc{bytes, bytes.size() - 4};
    if (crc.u32() != tr::PreferenceFile::crc32(body)) return fail(error, "checksum mismatch");

    // Starts after the magic and works on `body`, so no read can run into the checksum.
    Reader r{body, 4};
    uint32_t version = r.u8(), kind = r.u8(), wheels = r.u8(), zero = r.u8();
    if (version != kVersion) return fail(error, "format version " + std::to_string(version));
    if (kind != static_cast<uint32_t>(expected))
        return fail(error, "a ghost of another kind of level");
    if (wheels > kMaxWheels || zero != 0) return fail(error, "bad header");
    GhostRun run;
    run.kind = expected;
    run.runTime = r.f32();
    if (!finite(run.runTime) || !(run.runTime > 0) || run.runTime > kMaxRunTime)
        return fail(error, "bad run time");
    uint32_t idLength = r.u8();
    // need() only checks; the bytes are taken from `body` directly, so `at` has to be moved by
    // hand.
    if (!r.need(idLength)) return fail(error, "truncated");
    run.carId = std::string(body.substr(r.at, idLength));
    r.at += idLength;
    if (!plainName(run.carId)) return fail(error, "the car identifier is not a plain name");

    std::vector<float> steerStep(wheels), heightStep(wheels);
    for (uint32_t w = 0; w < wheels; ++w) {
        // Reads past the end give zeros here. Should those get through the range checks, the test
        // of r.ok after the sample count still refuses the file.
        float v[7];
        for (float& f : v)
            f = r.f32();
        steerStep[w] = r.f32();
        heightStep[w] = r.f32();
        for (float f : v)
            if (!finite(f) || std::fabs(f) > kMaxMount) return fail(error, "bad wheel mount");
        tr::Quat q(v[3], v[4], v[5], v[6]);
        float len = glm::length(q);
        if (len < 0.99f || len > 1.01f) return fail(error, "bad wheel mount");
        if (!finite(steerStep[w]) || steerStep[w] < 0 || steerStep[w] > kMaxSteerStep ||
            !finite(heightStep[w]) || heightStep[w] < 0 || heightStep[w] > kMaxHeightStep)
            return fail(error, "bad wheel steps");
        run.mounts.push_back({tr::Vec3(v[0], v[1], v[2]), glm::normalize(q)});
    }

    uint32_t checkpoints = r.u16();
    if (checkpoints > kMaxCheckpoints) return fail(error, "too many checkpoints");
    // Starting from 0 refuses negative times as well as times that go backwards; equal times are
    // allowed.
    float last = 0;
    for (uint32_t i = 0; i < checkpoints && r.ok; ++i) {
        GhostCheckpoint c;
        c.id = static_cast<int32_t>(r.u32());
        c.time = r.f32();
        if (!finite(c.time) || c.time < last || c.time > run.runTime)
            return fail(error, "bad checkpoint time");
        last = c.time;
        run.checkpoints.push_back(c);
    }

    uint32_t count = r.u32();
    if (!r.ok) return fail(error, "truncated");
    // The samples cover the run, one step apart, and no more than one step past it.
    double covered = (static_cast<double>(count) - 1) * GhostRun::kStep;
    // `count` samples span count - 1 steps. For a run 10.4 steps long, 11 or 12 samples pass,
    // while 10 or 13 do not. The extra hundredth of a step leaves room for rounding.
    if (count == 0 || covered < run.runTime - GhostRun::kStep * 1.01 ||
        covered > run.runTime + GhostRun::kStep * 1.01)
        return fail(error, "the samples do not cover the run");
    // An exact match, tested before the loop, so the samples can neither run short nor leave bytes
    // over.
    if (body.size() - r.at != static_cast<size_t>(count) * sampleBytes(wheels))
        return fail(error, body.size() - r.at < count * sampleBytes(wheels) ? "truncated"
                                                                            : "trailing bytes");
    std::vector<int64_t> spinAt(wheels, 0);
    GhostPose p;
    p.wheels.resize(wheels);
    for (uint32_t i = 0; i < count; ++i) {
        p.position.x = static_cast<float>(r.i24()) / 1000.0f;
        p.position.y = static_cast<float>(r.i24()) / 1000.0f;
        p.position.z = static_cast<float>(r.i24()) / 1000.0f;
        p.rotation = r.rotation();
        for (uint32_t w = 0; w < wheels; ++w) {
            // The first change counts from 0 and so is the spin itself. Summing whole tenths keeps
            // long runs free of the drift that adding floats would bring.
            spinAt[w] += static_cast<int16_t>(r.u16());
            p.wheels[w].spin = static_cast<float>(spinAt[w]) * kSpinUnit;
            // The int8_t cast brings the sign back: byte 0xFF is -1 step, and 50 steps of 0.2 give
            // 10 degrees.
            p.wheels[w].steer = static_cast<float>(static_cast<int8_t>(r.u8())) * steerStep[w];
            p.wheels[w].height = static_cast<float>(static_cast<int8_t>(r.u8())) * heightStep[w];
        }
        run.addSample(p);
    }
    if (!r.ok) return fail(error, "truncated");
    out = std::move(run);
    return true;
}

std::string GhostFile::pathFor(const std::string& dataDir, const std::string& key) {
    return dataDir + "/" + kFolder + "/" + key + ".ghost";
}

// The result tells the caller whether the path may be written later: after LeftAlone something
// still stands there that must stay, while None and Refused leave saving open.
GhostFile::Loaded GhostFile::load(const std::string& path, GhostRun::Kind expected, bool mayMove,
                                  GhostRun& out) {
    tr::AtomicFile::ReadResult r = tr::AtomicFile::read(path, kMaxFileSize);
    if (r.status == tr::AtomicFile::Status::Missing) return Loaded::None;
    if (r.status == tr::AtomicFile::Status::NotRegular ||
        r.status == tr::AtomicFile::Status::Unreadable) {
        tr::log("ghost: " + r.error + "; it is left as it is and no ghost is kept for this level");
        return Loaded::LeftAlone;
    }
    // Holds the read error unless the read was Ok; in that case decode() puts its own reason here
    // when it refuses.
    std::string why = r.error;
    if (r.status == tr::AtomicFile::Status::Ok && decode(r.bytes, expected, out, why))
        return Loaded::Ok;
    if (!mayMove) {
        tr::log("ghost: " + path + " is not a ghost this game can use (" + why + "); ignored");
        return Loaded::Refused;
    }
    std::string moveError;
    std::string kept = tr::AtomicFile::moveAside(path, ".bad", moveError);
    // An empty name means the move failed and the file is still in place, hence LeftAlone and not
    // Refused.
    if (kept.empty()) {
        tr::log("ghost: " + path + " is not a ghost this game can use (" + why +
                ") and cannot be moved aside (" + moveError + "); ignored");
        return Loaded::LeftAlone;
    }
    tr::log("ghost: " + path + " is not a ghost this game can use (" + why + "); kept as " + kept);
    return Loaded::Refused;
}

bool GhostFile::save(const std::string& path, const GhostRun& run) {
    std::string bytes, error;
    // Encoding comes first, so a run that cannot be stored neither creates the folder nor touches
    // the ghost already there.
    if (!encode(run, bytes, error)) {
        tr::log("ghost: the run is not kept: " + error);
        return false;
    }
    std::string folder = path.substr(0, path.find_last_of('/'));
    struct stat st;
    // lstat() describes a link itself; stat() would follow it and report a linked folder as a real
    // one.
    if (::lstat(folder.c_str(), &st) != 0) {
        // EEXIST counts as success, as the folder may have appeared since the lstat(). mkdir()
        // makes one level only, so the data folder itself must already exist.
        if (errno != ENOENT || (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)) {
            tr::log("ghost: cannot make " + folder + ": " + std::strerror(errno));
            return false;
        }
    } else if (!S_ISDIR(st.st_mode)) {
        // A link or a file where the folder belongs: nothing is written through it.
        tr::log("ghost: " + folder + " is not a folder; the run is not kept");
        return false;
    }
    if (!tr::AtomicFile::write(path, bytes, error)) {
        tr::log("ghost: cannot save " + path + ": " + error);
        return false;
    }
    return true;
}
