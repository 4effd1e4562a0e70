/*
 * Finds the ground under a point by sorting triangles into square cells on the XZ plane. Adding
 * lists each triangle in the cells its bounding box covers; a query tests the one cell holding the
 * point, plus the oversized triangles kept apart. Cells and the oversized list store positions in
 * the triangle array, so all three must be emptied together.
 */
#include "detail/RendererGround.h"

#include <algorithm>
#include <cmath>

namespace tr::detail {

void GroundIndex::clear() {
    tris_.clear();
    cells_.clear();
    bigTris_.clear();
}

void GroundIndex::add(const MeshData& m, size_t firstTri, size_t endTri, const void* owner) {
    endTri = std::min(endTri, m.triangleCount());
    // Neighbouring triangles mostly fall in the cell of the one before.
    int64_t lastKey = 0;
    std::vector<uint32_t>* last = nullptr;
    for (size_t t = firstTri; t < endTri; ++t) {
        Tri tri{m.vertices[m.indices[t * 3]].position, m.vertices[m.indices[t * 3 + 1]].position,
                m.vertices[m.indices[t * 3 + 2]].position, owner};
        // Walls and ceilings carry no shadows.
        Vec3 n = glm::cross(tri.b - tri.a, tri.c - tri.a);
        float len = glm::length(n);
        // The length test comes first, so a zero-area triangle never reaches the division. The 0.2
        // limit drops slopes steeper than about 78 degrees.
        if (len < 1e-9f || std::abs(n.y) / len < 0.2f) continue;
        uint32_t index = static_cast<uint32_t>(tris_.size());
        tris_.push_back(tri);
        float x0 = std::min({tri.a.x, tri.b.x, tri.c.x}),
              x1 = std::max({tri.a.x, tri.b.x, tri.c.x});
        float z0 = std::min({tri.a.z, tri.b.z, tri.c.z}),
              z1 = std::max({tri.a.z, tri.b.z, tri.c.z});
        int cx0 = static_cast<int>(std::floor(x0 / cell_)),
            cx1 = static_cast<int>(std::floor(x1 / cell_));
        int cz0 = static_cast<int>(std::floor(z0 / cell_)),
            cz1 = static_cast<int>(std::floor(z1 / cell_));
        // A huge triangle (a ground plane) would fill too many cells: it is
        // tested by every query instead.
        if ((cx1 - cx0) > 64 || (cz1 - cz0) > 64) {
            bigTris_.push_back(index);
            continue;
        }
        for (int cx = cx0; cx <= cx1; ++cx)
            for (int cz = cz0; cz <= cz1; ++cz) {
                int64_t k = key(cx, cz);
                // The pointer is kept across insertions, so cells_ must not move its values as it
                // grows.
                if (!last || k != lastKey) last = &cells_[k], lastKey = k;
                last->push_back(index);
            }
    }
}

bool GroundIndex::below(Vec3 from, float maxDistance, const void* ignore, Vec3& point,
                        Vec3& normal) const {
    bool found = false;
    float best = -1e30f;
    auto test = [&](uint32_t i) {
        const Tri& t = tris_[i];
        if (ignore && t.owner == ignore) return;
        // Barycentric coordinates of (x, z) in the triangle's shadow on the ground plane.
        Vec2 p(from.x, from.z), a(t.a.x, t.a.z), b(t.b.x, t.b.z), c(t.c.x, t.c.z);
        // The sign of d follows the winding and cancels in the divisions; near zero the triangle
        // is edge-on from above.
        float d = (b.y - c.y) * (a.x - c.x) + (c.x - b.x) * (a.y - c.y);
        if (std::abs(d) < 1e-12f) return;
        float u = ((b.y - c.y) * (p.x - c.x) + (c.x - b.x) * (p.y - c.y)) / d;
        float v = ((c.y - a.y) * (p.x - c.x) + (a.x - c.x) * (p.y - c.y)) / d;
        float w = 1 - u - v;
        // Slightly negative weights pass, so rounding does not open gaps along shared edges.
        const float eps = -1e-4f;
        if (u < eps || v < eps || w < eps) return;
        float y = u * t.a.y + v * t.b.y + w * t.c.y;
        // With from.y 2 and maxDistance 5, heights from -3 to 2.001 pass, and only one above the
        // best so far replaces it.
        if (y > from.y + 1e-3f || y < from.y - maxDistance || y <= best) return;
        best = y;
        Vec3 n = glm::normalize(glm::cross(t.b - t.a, t.c - t.a));
        // Either winding yields an upward normal.
        normal = n.y < 0 ? -n : n;
        found = true;
    };
    auto it = cells_.find(key(static_cast<int>(std::floor(from.x / cell_)),
                              static_cast<int>(std::floor(from.z / cell_))));
    if (it != cells_.end())
        for (uint32_t i : it->second)
            test(i);
    for (uint32_t i : bigTris_)
        test(i);
    // On a miss, point and normal keep the caller's values.
    if (found) point = Vec3(from.x, best, from.z);
    return found;
}

} // namespace tr::detail
