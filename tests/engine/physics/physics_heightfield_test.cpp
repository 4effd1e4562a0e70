// The height-grid asset: JSON and 16-bit PNG files, bilinear heights and
// normals, sharing, bad files; and a terrain collider built from a file that
// a ball comes to rest on.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "engine/core/HeightField.h"
#include "engine/core/Object.h"
#include "engine/physics/TerrainCollider.h"
#include "physics_fixture.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace phystest {
namespace {

using tr::HeightField;
using tr::Vec3;

// Creating a folder that is already there is no error, so every test can call this. Files stay
// behind between tests, which is why each test uses its own names.
std::string tempDir() {
    std::string d = ::testing::TempDir() + "/trailrig-heightfield";
    std::filesystem::create_directories(d + "/terrain");
    return d;
}

// The stream is a temporary, closed at the end of the statement, so the file is complete before
// the next line loads it.
void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

TEST(HeightFieldAsset, JsonGridBilinearHeightsAndNormals) {
    std::string dir = tempDir();
    // 3 x 2 samples over 20 x 10 m, 4 m high: a ramp up along +X.
    writeFile(dir + "/terrain/ramp.json", R"({"samples": [3, 2], "size": [20, 4, 10],
        "heights": [0, 0.5, 1,  0, 0.5, 1]})");
    std::string err;
    auto hf = HeightField::loadFile(dir + "/terrain/ramp.json", err);
    ASSERT_TRUE(hf) << err;
    EXPECT_EQ(hf->samplesX(), 3);
    EXPECT_EQ(hf->samplesZ(), 2);
    // Three samples make two gaps: 20 m / 2 = 10 m.
    EXPECT_FLOAT_EQ(hf->spacingX(), 10);
    // Stored heights are fractions of the 4 m, with X running fastest, so the last value, 1,
    // belongs to sample (2, 1).
    EXPECT_FLOAT_EQ(hf->sample(2, 1), 4);
    // x = 5 is halfway between heights 0 and 2, giving 1; x = 15 is halfway between 2 and 4,
    // giving 3. Z makes no difference on this ramp.
    EXPECT_FLOAT_EQ(hf->heightAt(5, 3), 1);
    EXPECT_FLOAT_EQ(hf->heightAt(15, 9), 3);
    EXPECT_FLOAT_EQ(hf->heightAt(-5, 0), 0); // clamped to the edge
    EXPECT_FLOAT_EQ(hf->heightAt(99, 0), 4);
    Vec3 n = hf->normalAt(7, 5);
    // The ramp climbs 4 m over 20 m, a slope of 0.2, and the normal leans back against the climb.
    EXPECT_NEAR(glm::length(n - glm::normalize(Vec3(-0.2f, 1, 0))), 0.0f, 1e-5f);
    // Loaded once while held.
    EXPECT_EQ(HeightField::loadFile(dir + "/terrain/ramp.json", err), hf);
}

// A 16-bit grayscale PNG written by hand: stored (uncompressed) deflate blocks.
void writePng16(const std::string& path, int w, int h, const std::vector<uint16_t>& v) {
    // The CRC-32 that PNG asks for, taken bit by bit from the low end.
    auto crc = [](const std::string& bytes) {
        uint32_t c = 0xffffffffu;
        for (unsigned char b : bytes) {
            c ^= b;
            // 0 - (c & 1) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is mixed in without a branch.
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
        return c ^ 0xffffffffu;
    };
    // PNG stores its numbers high byte first, whatever the machine's own order.
    auto be32 = [](uint32_t x) {
        return std::string{char(x >> 24), char(x >> 16), char(x >> 8), char(x)};
    };
    std::string raw;
    for (int j = 0; j < h; ++j) {
        raw += char(0); // no filter
        for (int i = 0; i < w; ++i) {
            uint16_t x = v[size_t(j * w + i)];
            raw += char(x >> 8);
            raw += char(x & 0xff);
        }
    }
    // Adler-32 over the uncompressed bytes, filter bytes included; the zlib stream has to end with
    // it.
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    // Two bytes of zlib header, then one stored block marked as the last, with its length and the
    // complement of that length, low byte first. A 4 x 3 image has 3 × (1 + 8) = 27 bytes, so
    // these are 1B 00 E4 FF. The length has 16 bits and there is only one block, so the raw data
    // must stay within 65535 bytes.
    std::string z = {char(0x78),
                     char(0x01),
                     char(0x01),
                     char(raw.size() & 0xff),
                     char(raw.size() >> 8),
                     char(~raw.size() & 0xff),
                     char((~raw.size() >> 8) & 0xff)};
    z += raw + be32((b << 16) | a);
    auto chunk = [&](const std::string& type, const std::string& data) {
        // The length counts the data alone, while the checksum covers the type as well.
        return be32(uint32_t(data.size())) + type + data + be32(crc(type + data));
    };
    // After the size come 16 bits a sample, grayscale, and zeros for the standard compression, the
    // standard filtering and no interlacing.
    std::string ihdr = be32(uint32_t(w)) + be32(uint32_t(h)) +
                       std::string{char(16), char(0), char(0), char(0), char(0)};
    // Binary mode keeps the newline bytes in the signature and the data from being translated.
    std::ofstream out(path, std::ios::binary);
    out << std::string("\x89PNG\r\n\x1a\n", 8) << chunk("IHDR", ihdr) << chunk("IDAT", z)
        << chunk("IEND", "");
}

TEST(HeightFieldAsset, SixteenBitPngWithAndWithoutASizeFile) {
    std::string dir = tempDir();
    std::vector<uint16_t> px;
    // The largest value is 60000 + 2002 = 62002, which still fits 16 bits. Steps of 1001 fall
    // between 8-bit levels, so lost precision would show.
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i)
            px.push_back(uint16_t(i * 20000 + j * 1001)); // row j is grid row j
    writePng16(dir + "/terrain/hills.png", 4, 3, px);
    writeFile(dir + "/terrain/hills.json", R"({"image": "hills.png", "size": [30, 10, 20]})");
    std::string err;
    auto sized = HeightField::loadFile(dir + "/terrain/hills.json", err);
    ASSERT_TRUE(sized) << err;
    EXPECT_EQ(sized->samplesX(), 4);
    EXPECT_EQ(sized->samplesZ(), 3);
    EXPECT_FLOAT_EQ(sized->spacingX(), 10);
    EXPECT_FLOAT_EQ(sized->spacingZ(), 10);
    // Full 16-bit precision: 2002 / 65535 of 10 m, not an 8-bit step.
    EXPECT_NEAR(sized->sample(0, 2), 2002.0f / 65535 * 10, 1e-5f);
    EXPECT_NEAR(sized->sample(3, 1), 61001.0f / 65535 * 10, 1e-4f);
    auto bare = HeightField::loadFile(dir + "/terrain/hills.png", err);
    ASSERT_TRUE(bare) << err;
    // Four samples make three gaps of a metre. The JSON with the same name beside it says 30, so
    // this also shows that loading the PNG directly does not pick that file up.
    EXPECT_FLOAT_EQ(bare->size().x, 3); // a metre a sample
    EXPECT_FLOAT_EQ(bare->size().y, 1);
    // An 8-bit image reads too (widened).
    unsigned char px8[4] = {0, 85, 170, 255};
    ASSERT_TRUE(stbi_write_png((dir + "/terrain/tiny.png").c_str(), 2, 2, 1, px8, 2));
    auto tiny = HeightField::loadFile(dir + "/terrain/tiny.png", err);
    ASSERT_TRUE(tiny) << err;
    // White has to widen to the full 65535 (255 × 257). Shifting it up by eight bits gives 65280,
    // or 0.996, which this tolerance rejects.
    EXPECT_NEAR(tiny->sample(1, 1), 1.0f, 1e-4f);
}

TEST(HeightFieldAsset, BadFilesAreReportedNotCrashed) {
    std::string dir = tempDir();
    // `says` is a piece of the message the loader must give, so a file refused for the wrong
    // reason fails too. The first case needs 3 × 2 = 6 heights and has two.
    struct Case {
        const char* text;
        const char* says;
    } cases[] = {
        {R"({"samples": [3, 2], "size": [1, 1, 1], "heights": [0, 1]})", "nx * nz"},
        {R"({"samples": [1, 2], "heights": [0, 1]})", "2..8193"},
        {R"({"size": [1, 1]})", "'size'"},
        {R"(not json)", "not a JSON object"},
        {R"({"image": "missing.png"})", "not a readable PNG"},
    };
    int k = 0;
    for (auto& c : cases) {
        std::string file = dir + "/terrain/bad" + std::to_string(k++) + ".json";
        writeFile(file, c.text);
        // A new string each round, so an earlier message cannot satisfy the search.
        std::string err;
        EXPECT_EQ(HeightField::loadFile(file, err), nullptr) << c.text;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
    std::string err;
    // Unlike loadFile, load takes a path within the assets, and one that climbs out is refused.
    EXPECT_EQ(HeightField::load("../outside.json", err), nullptr);
    EXPECT_NE(err.find("under assets"), std::string::npos);
}

class Terrain : public PhysicsTest {};

TEST_F(Terrain, ColliderFromAnAssetFileHoldsABall) {
    tr::Object* t = engine->createObject("Terrain");
    // The field starts at its corner, so shifting it by half its 100 m puts the bowl's middle at
    // the world's origin, 2 m down.
    t->setPosition(Vec3(-50, -2, -50));
    t->setTag("G2");
    // A gentle bowl of 9 x 9 samples, written as an asset file.
    std::string dir = tempDir();
    std::string heights;
    for (int j = 0; j < 9; ++j)
        for (int i = 0; i < 9; ++i) {
            // Both run from -1 to 1 across the grid. The height fraction is 0 in the middle and
            // 0.5 at the corners, which is 4 m of the 8 m range.
            float dx = float(i - 4) / 4, dz = float(j - 4) / 4;
            heights +=
                (heights.empty() ? "" : ",") + std::to_string(0.5f * (dx * dx + dz * dz) / 2);
        }
    writeFile(dir + "/terrain/bowl.json",
              "{\"samples\": [9, 9], \"size\": [100, 8, 100], \"heights\": [" + heights + "]}");
    std::string err;
    auto field = HeightField::loadFile(dir + "/terrain/bowl.json", err);
    ASSERT_TRUE(field) << err;
    t->add<tr::TerrainCollider>()->setField(field);
    tr::Object* b = sphere("Ball", Vec3(10, 5, 5), 0.5f, 2);
    b->get<tr::RigidBody>()->setAngularDrag(3); // let it settle
    simulate(20);
    // It rolls down toward the bowl's middle and rests on the surface.
    Vec3 p = b->position();
    // The ball starts about 11.2 m out and has to end at least half a metre nearer.
    EXPECT_LT(glm::length(Vec3(p.x, 0, p.z)), glm::length(Vec3(10, 0, 5)) - 0.5f);
    // World to field adds 50 on both axes; the surface is then lowered by 2, and the ball's centre
    // sits a radius above it. The slope is slight enough for that radius to count as straight up.
    EXPECT_NEAR(p.y, -2 + field->heightAt(p.x + 50, p.z + 50) + 0.5f, 0.05f);
    // A missing file is a log line, not a crash or a half-built world.
    tr::Object* bad = engine->createObject("BadTerrain");
    // The path is set after the component was added, so refresh is what makes the collider act on
    // it.
    bad->add<tr::TerrainCollider>()->heightField = "terrain/none.json";
    bad->get<tr::TerrainCollider>()->refresh();
    steps(1);
    bool logged = false;
    for (auto& l : logLines)
        logged = logged || l.find("BadTerrain TerrainCollider") != std::string::npos;
    EXPECT_TRUE(logged);
}

} // namespace
} // namespace phystest
