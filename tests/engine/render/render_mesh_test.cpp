// Meshes: built-in primitives, merging, height-field terrain and glTF files.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/core/HeightField.h"
#include "engine/core/Object.h"
#include "engine/render/Gltf.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/MeshTerrain.h"
#include "render_fixture.h"

using namespace tr;

namespace {

// Signed volume of a closed mesh: positive when every face winds the way
// Mesh.h promises (front faces outward).
double signedVolume(const MeshData& m) {
    // Adds up the tetrahedra that each triangle forms with the origin. On a closed mesh the parts
    // outside the surface cancel, so the result does not depend on where the origin lies; on an
    // open one it does.
    double v = 0;
    // Written as i + 2 < size, not i < size - 2, because the unsigned size would wrap around on an
    // empty mesh. An incomplete last triple is ignored.
    for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
        Vec3 a = m.vertices[m.indices[i]].position, b = m.vertices[m.indices[i + 1]].position,
             c = m.vertices[m.indices[i + 2]].position;
        v += glm::dot(a, glm::cross(b, c)) / 6.0;
    }
    return v;
}

// Every triangle's winding agrees with its vertices' normals.
int facesAgainstNormals(const MeshData& m) {
    int bad = 0;
    for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
        const Vertex &a = m.vertices[m.indices[i]], &b = m.vertices[m.indices[i + 1]],
                     &c = m.vertices[m.indices[i + 2]];
        Vec3 n = glm::cross(b.position - a.position, c.position - a.position);
        // The sum of the three normals stands in for the face's direction, so smooth shading
        // across an edge is accepted. A triangle without area gives 0 and counts as bad too.
        if (glm::dot(n, a.normal + b.normal + c.normal) <= 0) ++bad;
    }
    return bad;
}

struct PrimitiveCase {
    const char* name;
    double volume; // 0: open surface
    Vec3 min, max;
};

const double kPi = 3.14159265358979;

} // namespace

TEST(Primitives, ShapeSizeAndWindingOfEachPrimitive) {
    // Volumes follow from a diameter of 1: the sphere is 4/3 * pi * 0.5^3 = pi / 6 and the
    // cylinder pi * 0.5^2 * 1 = pi / 4. The capsule is 2 tall, that cylinder plus two half
    // spheres, and the wedge is half the box.
    const PrimitiveCase cases[] = {
        {"box", 1.0, Vec3(-0.5f), Vec3(0.5f)},
        {"sphere", kPi / 6, Vec3(-0.5f), Vec3(0.5f)},
        {"cylinder", kPi / 4, Vec3(-0.5f), Vec3(0.5f)},
        {"capsule", kPi / 4 + kPi / 6, Vec3(-0.5f, -1, -0.5f), Vec3(0.5f, 1, 0.5f)},
        {"wedge", 0.5, Vec3(-0.5f), Vec3(0.5f)},
        {"plane", 0, Vec3(-0.5f, 0, -0.5f), Vec3(0.5f, 0, 0.5f)},
        {"quad", 0, Vec3(-0.5f, -0.5f, 0), Vec3(0.5f, 0.5f, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MeshRef m = MeshLibrary::get(c.name);
        // Must stop the test here, since the next lines dereference the mesh.
        ASSERT_TRUE(m);
        EXPECT_GT(m->triangleCount(), 0u);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(m->boundsMin[k], c.min[k], 1e-4);
            EXPECT_NEAR(m->boundsMax[k], c.max[k], 1e-4);
        }
        EXPECT_EQ(facesAgainstNormals(*m), 0);
        if (c.volume > 0) {
            // The margin is relative: for the sphere 0.5236 * 0.04, about 0.021. Flat facets with
            // their corners on a round surface enclose less than the ideal shape. A mesh wound
            // inside out would give a negative volume and fail at once.
            EXPECT_NEAR(signedVolume(*m), c.volume, c.volume * 0.04); // tessellation
        }
    }
    // The open ones face where the header says.
    MeshRef plane = MeshLibrary::get("plane"), quad = MeshLibrary::get("quad");
    EXPECT_GT(plane->vertices[0].normal.y, 0.99f);
    EXPECT_LT(quad->vertices[0].normal.z, -0.99f);
    // The ramp rises towards +Z.
    MeshRef wedge = MeshLibrary::get("wedge");
    // Vertices below the top edge are passed over; just those at y = 0.5 have to lie at z = 0.5.
    for (auto& v : wedge->vertices)
        if (v.position.y > 0.49f) {
            EXPECT_GT(v.position.z, 0.49f);
        }
}

TEST(Primitives, AppendPlacesAndKeepsWindingEvenWhenMirrored) {
    MeshData box = primitives::box();
    MeshData merged;
    // The scale applies first, then the move: x from -0.5..0.5 becomes -1..1 and then 9..11, which
    // is where the expected maximum of 11 comes from.
    merged.append(box,
                  glm::translate(Mat4(1), Vec3(10, 0, 0)) * glm::scale(Mat4(1), Vec3(2, 1, 1)));
    // A scale of -1 on one axis turns the winding inside out unless append swaps it back. The
    // volumes then add up to 2 + 1 = 3; without the swap this box would count as -1 and the sum
    // would be 1.
    merged.append(box, glm::scale(Mat4(1), Vec3(-1, 1, 1)));
    merged.computeBounds();
    EXPECT_NEAR(merged.boundsMax.x, 11, 1e-5);
    EXPECT_NEAR(merged.boundsMin.x, -0.5f, 1e-5);
    EXPECT_NEAR(signedVolume(merged), 3.0, 1e-4);
    EXPECT_EQ(facesAgainstNormals(merged), 0);
    EXPECT_EQ(merged.triangleCount(), 2 * box.triangleCount());
}

TEST(Terrain, MeshFollowsTheGridAndSplitsCellsLikeTheCollider) {
    // 3 x 3 samples over 4 x 4 m, heights up to 2 m.
    HeightField f(3, 3, Vec3(4, 2, 4), {0, 0.5f, 0, 0.25f, 1, 0.25f, 0, 0.5f, 0});
    MeshData m;
    buildTerrainMesh(f, m);
    // One vertex per sample, 3 * 3 = 9, and two triangles in each of the 2 * 2 cells make 8. The
    // loops below index by these counts, so a mismatch ends the test.
    ASSERT_EQ(m.vertices.size(), 9u);
    ASSERT_EQ(m.triangleCount(), 8u);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            // Vertices are stored row by row with x running fastest. Three samples span two cells,
            // so neighbours are 4 / 2 = 2 m apart.
            Vec3 p = m.vertices[j * 3 + i].position;
            EXPECT_FLOAT_EQ(p.x, i * 2.0f);
            EXPECT_FLOAT_EQ(p.z, j * 2.0f);
            EXPECT_FLOAT_EQ(p.y, f.sample(i, j));
            // The terrain's colour map spans the grid once.
            EXPECT_FLOAT_EQ(m.vertices[j * 3 + i].uv.x, i * 0.5f);
            EXPECT_FLOAT_EQ(m.vertices[j * 3 + i].uv.y, j * 0.5f);
        }
    // Every triangle faces up and uses the (i + 1, j) - (i, j + 1) diagonal.
    for (size_t t = 0; t < m.triangleCount(); ++t) {
        Vec3 a = m.vertices[m.indices[t * 3]].position,
             b = m.vertices[m.indices[t * 3 + 1]].position,
             c = m.vertices[m.indices[t * 3 + 2]].position;
        EXPECT_GT(glm::cross(b - a, c - a).y, 0);
        // Either corner (i, j) or corner (i + 1, j + 1) of the cell is missing.
        float sx = a.x + b.x + c.x, sz = a.z + b.z + c.z;
        // Snaps the triangle's smallest x and z to the lower corner of its 2 m cell.
        float cellX = std::floor(std::min({a.x, b.x, c.x}) / 2) * 2,
              cellZ = std::floor(std::min({a.z, b.z, c.z}) / 2) * 2;
        // Identifies the half by its coordinate sums. In the cell at (0, 0) the corners (0,0)
        // (2,0) (0,2) sum to 2 and 2, and (2,0) (0,2) (2,2) to 4 and 4. The other diagonal would
        // give unequal sums such as 4 and 2, which match neither case. Comparing floats with ==
        // works because these are small whole numbers.
        float lowerHalf = 3 * cellX + 2, lowerHalfZ = 3 * cellZ + 2;
        EXPECT_TRUE((sx == lowerHalf && sz == lowerHalfZ) ||
                    (sx == lowerHalf + 2 && sz == lowerHalfZ + 2));
    }
}

using MeshFiles = rendertest::AssetsTest;

TEST_F(MeshFiles, TerrainNamesLoadGridsAndRejectBadSizes) {
    // Heights in the file are fractions of the size's y: the sample of 1 becomes the 5 m that the
    // bounds show.
    asset("terrain/t.json", R"({"samples": [2, 2], "size": [10, 5, 20], "heights": [0, 1, 0, 1]})");
    std::string error;
    MeshRef m = MeshLibrary::get("terrain:terrain/t.json", &error);
    ASSERT_TRUE(m) << error;
    EXPECT_FLOAT_EQ(m->boundsMax.x, 10);
    EXPECT_FLOAT_EQ(m->boundsMax.y, 5);
    EXPECT_FLOAT_EQ(m->boundsMax.z, 20);
    // The part after @ has to be three numbers; a bad one yields no mesh and a message, even
    // though the file itself is good.
    EXPECT_FALSE(MeshLibrary::get("terrain:terrain/t.json@10,x,3", &error));
    EXPECT_NE(error.find("not X,Y,Z"), std::string::npos);
    EXPECT_FALSE(MeshLibrary::get("terrain:terrain/none.json", &error));
}

namespace {
// A one-triangle glTF: base64 buffer of 3 positions, 3 normals (+Z) and indices 0 1 2.
std::string triangleGltf(const std::string& bufferUri, bool withNode = true) {
    // The buffer holds 36 bytes of positions, 36 of normals and, from offset 72, the indices. Its
    // declared length of 80 must match what triangleBuffer() encodes.
    return std::string(R"({"asset": {"version": "2.0"}, "scene": 0,
      "scenes": [{"nodes": [0]}],
      "nodes": [{"mesh": 0)") +
           (withNode ? R"(, "translation": [1, 2, 3])" : "") + R"(}],
      "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1}, "indices": 2, "material": 0}]}],
      "materials": [{"pbrMetallicRoughness": {"baseColorFactor": [1, 0.5, 0, 1]}}],
      "buffers": [{"byteLength": 80, "uri": ")" +
           bufferUri + R"("}],
      "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 72}, {"buffer": 0, "byteOffset": 72, "byteLength": 6}],
      "accessors": [
        {"bufferView": 0, "byteOffset": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
        {"bufferView": 0, "byteOffset": 36, "componentType": 5126, "count": 3, "type": "VEC3"},
        {"bufferView": 1, "componentType": 5123, "count": 3, "type": "SCALAR"}]})";
}

std::string triangleBuffer() {
    // Positions (0,0,0) (1,0,0) (0,1,0): counter-clockwise seen from +Z, glTF's front.
    float data[18] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    // The fourth index is padding that brings the buffer to 72 + 8 = 80 bytes; the accessor reads
    // three.
    uint16_t idx[4] = {0, 1, 2, 0};
    std::string bytes(reinterpret_cast<const char*>(data), sizeof data);
    bytes.append(reinterpret_cast<const char*>(idx), sizeof idx);
    static const char* b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to an unsigned byte matters: 1.0f contains the byte 0x80, which a signed char
        // would extend with ones and so spoil the neighbouring bits.
        uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 2]);
        out += b64[(n >> 18) & 63];
        out += b64[(n >> 12) & 63];
        // 80 bytes are 26 groups of three and two left over, so the text ends in a single '='.
        out += i + 1 < bytes.size() ? b64[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? b64[n & 63] : '=';
    }
    return "data:application/octet-stream;base64," + out;
}
} // namespace

TEST_F(MeshFiles, GltfIsMirroredIntoOurFrameWithItsColourBaked) {
    asset("meshes/tri.gltf", triangleGltf(triangleBuffer()));
    MeshData m;
    std::string error;
    ASSERT_TRUE(loadGltfMesh(assets + "/meshes/tri.gltf", m, error)) << error;
    ASSERT_EQ(m.vertices.size(), 3u);
    // Node translation (1, 2, 3), then x mirrored: glTF's +X is our left.
    EXPECT_FLOAT_EQ(m.vertices[1].position.x, -2);
    // The file's vertex (1, 0, 0) moves to (2, 2, 3); the mirror negates x alone, so y and z stay
    // as they are.
    EXPECT_FLOAT_EQ(m.vertices[1].position.y, 2);
    EXPECT_FLOAT_EQ(m.vertices[1].position.z, 3);
    EXPECT_FLOAT_EQ(m.vertices[0].normal.z, 1);
    EXPECT_EQ(facesAgainstNormals(m), 0); // the winding was turned with the mirror
    // The factor has to come back as written: 0.5 stays near 0.5, while an sRGB conversion would
    // give about 0.74. The margin leaves room for rounding in the packed colour.
    Vec4 c = unpackColor(m.vertices[0].color);
    EXPECT_NEAR(c.r, 1, 0.01);
    EXPECT_NEAR(c.g, 0.5, 0.01);
    EXPECT_NEAR(c.b, 0, 0.01);
}

TEST_F(MeshFiles, BrokenGltfFilesAreErrorsNotCrashes) {
    // One mesh serves all three failing loads, so the last check shows that none of them left
    // vertices behind.
    MeshData m;
    std::string error;
    EXPECT_FALSE(loadGltfMesh(assets + "/meshes/missing.gltf", m, error));
    EXPECT_NE(error.find("missing.gltf"), std::string::npos);
    // Valid base64, but it decodes to 3 bytes where the file declares 80.
    asset("meshes/short.gltf", triangleGltf("data:application/octet-stream;base64,AAAA"));
    EXPECT_FALSE(loadGltfMesh(assets + "/meshes/short.gltf", m, error));
    asset("meshes/junk.gltf", "{ not json");
    EXPECT_FALSE(loadGltfMesh(assets + "/meshes/junk.gltf", m, error));
    EXPECT_TRUE(m.vertices.empty());
}

TEST_F(MeshFiles, AMissingMeshIsLoggedOnceAndDrawnAsABox) {
    Object* a = engine->createObject("A");
    Object* b = engine->createObject("B");
    auto* ra = static_cast<MeshRenderer*>(a->addComponent("MeshRenderer"));
    ra->setMesh("meshes/gone.gltf");
    auto* rb = static_cast<MeshRenderer*>(b->addComponent("MeshRenderer"));
    rb->setMesh("meshes/gone.gltf");
    // Compares the references themselves: the fallback is the library's shared box, not a copy of
    // it.
    EXPECT_EQ(ra->meshData(), MeshLibrary::get("box"));
    EXPECT_EQ(rb->meshData(), MeshLibrary::get("box"));
    // Both renderers have asked for the mesh by now, so a count of 1 shows that the failure is not
    // reported again for the second one.
    EXPECT_EQ(logged("mesh meshes/gone.gltf"), 1);
    EXPECT_EQ(logged("drawn as a box"), 1);
}

// Headless, nothing draws: a renderer's mesh file is read only when something
// asks for the mesh (a window reads it on a worker as the renderer goes live).
TEST_F(MeshFiles, HeadlessReadsAMeshOnlyWhenAskedFor) {
    asset("scenes/lazy.json", R"({"objects": [{"name": "Deck", "components": [
        {"type": "MeshRenderer", "mesh": "meshes/never_asked.gltf", "static": true}]}]})");
    ASSERT_TRUE(engine->loadSceneNow("lazy"));
    for (int i = 0; i < 3; ++i)
        engine->frame(1.0 / 60);
    // Must be checked before meshData() is called, because that call triggers the read. The
    // missing file serves as the probe: trying to read it leaves a log line.
    EXPECT_EQ(logged("meshes/never_asked.gltf"), 0);
    auto* r = engine->find("Deck")->get<MeshRenderer>();
    EXPECT_EQ(r->meshData(), MeshLibrary::get("box"));
    EXPECT_EQ(logged("meshes/never_asked.gltf"), 1);
}
