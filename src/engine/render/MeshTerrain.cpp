#include "engine/render/MeshTerrain.h"

#include <cmath>
#include <cstdio>

namespace tr {

void buildTerrainMesh(const HeightField& f, MeshData& m) {
    const int nx = f.samplesX(), nz = f.samplesZ();
    const float dx = f.spacingX(), dz = f.spacingZ();
    m.vertices.clear();
    m.indices.clear();
    m.vertices.reserve(static_cast<size_t>(nx) * nz);
    for (int j = 0; j < nz; ++j)
        for (int i = 0; i < nx; ++i) {
            float x = i * dx, z = j * dz;
            Vertex v;
            v.position = Vec3(x, f.sample(i, j), z);
            // Normal from the neighbouring samples: matches the triangles better
            // than the smooth interpolation at a grid point.
            float hl = f.sample(i - 1, j), hr = f.sample(i + 1, j);
            float hd = f.sample(i, j - 1), hu = f.sample(i, j + 1);
            float sx = (i > 0 && i < nx - 1) ? 2 * dx : dx,
                  sz = (j > 0 && j < nz - 1) ? 2 * dz : dz;
            v.normal = glm::normalize(Vec3(-(hr - hl) / sx, 1, -(hu - hd) / sz));
            // One image over the whole grid, row j of the image on row j of the grid
            // (a colour map baked for this terrain).
            v.uv = Vec2(float(i) / (nx - 1), float(j) / (nz - 1));
            float steep = clamp01((0.92f - v.normal.y) / 0.4f);
            float shade = 1 - 0.22f * steep;
            v.color = packColor(Vec4(shade, shade, shade * 0.97f, 1));
            m.vertices.push_back(v);
        }
    m.indices.reserve(static_cast<size_t>(nx - 1) * (nz - 1) * 6);
    auto at = [nx](int i, int j) { return static_cast<uint32_t>(j * nx + i); };
    for (int j = 0; j + 1 < nz; ++j)
        for (int i = 0; i + 1 < nx; ++i) {
            // Split along (i + 1, j) - (i, j + 1), as the collider does. Wound so
            // the upper side is the front (see Mesh.h).
            uint32_t a = at(i, j), b = at(i + 1, j), c = at(i, j + 1), d = at(i + 1, j + 1);
            m.indices.insert(m.indices.end(), {a, c, b, b, c, d});
        }
    m.gridX = nx;
    m.gridZ = nz;
    m.computeBounds();
}

bool buildTerrainMesh(const std::string& source, MeshData& out, std::string& error) {
    std::string path = source;
    Vec3 size(0);
    if (auto at = source.rfind('@'); at != std::string::npos) {
        path = source.substr(0, at);
        if (std::sscanf(source.c_str() + at + 1, "%f,%f,%f", &size.x, &size.y, &size.z) != 3 ||
            size.x <= 0 || size.z <= 0) {
            error = "terrain size '" + source.substr(at + 1) + "' is not X,Y,Z in metres";
            return false;
        }
    }
    auto field = HeightField::load(path, error, size);
    if (!field) return false;
    if (field->samplesX() < 2 || field->samplesZ() < 2) {
        error = "terrain " + path + " has fewer than 2 x 2 samples";
        return false;
    }
    buildTerrainMesh(*field, out);
    return true;
}

namespace {
// "terrain:" + a height-field file: the field meshed at its own spacing.
struct TerrainSource {
    TerrainSource() {
        MeshLibrary::addSource([](const std::string& n) { return n.rfind("terrain:", 0) == 0; },
                               [](const std::string& n, MeshData& out, std::string& error) {
                                   return buildTerrainMesh(n.substr(8), out, error);
                               });
    }
} gTerrainSource;
} // namespace

} // namespace tr
