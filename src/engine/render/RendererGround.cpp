/*
 * Finds the nearest floor straight below a point, over triangles gathered from many meshes. add
 * sorts a range into one of three stores: regular grids kept as bare corners, ordinary triangles
 * listed by the ground cells they touch, and huge ones in a list of their own. New cell entries
 * wait in adding_ until finish packs them, which below does before it searches. The three stores
 * share corners_ and remember an owner pointer, so a query can leave out one object's triangles.
 */
#include "detail/RendererGround.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tr::detail {

namespace {
// Walls and ceilings carry no shadows.
bool isFloor(Vec3 a, Vec3 b, Vec3 c) {
    // A triangle passes up to about 78 degrees from level, and abs lets either winding through.
    // The length check comes first, so a triangle without area does not lead to a division by
    // zero.
    Vec3 n = glm::cross(b - a, c - a);
    float len = glm::length(n);
    return len >= 1e-9f && std::abs(n.y) / len >= 0.2f;
}
} // namespace

void GroundIndex::clear() {
    grids_.clear();
    corners_.clear();
    tris_.clear();
    cellKeys_.clear();
    cellStart_.clear();
    cellTris_.clear();
    adding_.clear();
    bigTris_.clear();
}

void GroundIndex::finish() {
    // With nothing new the packed cells stay as they are, so calling this before each query costs
    // little.
    if (adding_.empty()) return;
    // Cells already packed join the new entries, then all are packed again.
    for (size_t k = 0; k < cellKeys_.size(); ++k)
        for (uint32_t i = cellStart_[k]; i < cellStart_[k + 1]; ++i)
            adding_.push_back({cellKeys_[k], cellTris_[i]});
    // Sorts by cell, then by triangle number, so triangles within a cell keep the order they were
    // added in.
    std::sort(adding_.begin(), adding_.end());
    cellKeys_.clear();
    cellStart_.clear();
    cellTris_.clear();
    cellTris_.reserve(adding_.size());
    // Entries (5,0), (5,2), (9,1) become keys 5, 9, starts 0, 2, 3 and triangles 0, 2, 1. Cell k
    // owns the triangles from cellStart_[k] up to, but not including, cellStart_[k + 1].
    for (size_t i = 0; i < adding_.size(); ++i) {
        if (i == 0 || adding_[i].first != adding_[i - 1].first) {
            cellKeys_.push_back(adding_[i].first);
            cellStart_.push_back(static_cast<uint32_t>(cellTris_.size()));
        }
        cellTris_.push_back(adding_[i].second);
    }
    // One start more than there are keys, so the last cell has an end too.
    cellStart_.push_back(static_cast<uint32_t>(cellTris_.size()));
    // The swap gives the memory back, which clear would keep.
    std::vector<std::pair<int64_t, uint32_t>>().swap(adding_);
    corners_.shrink_to_fit();
    tris_.shrink_to_fit();
    cellKeys_.shrink_to_fit();
    cellStart_.shrink_to_fit();
}

bool GroundIndex::addGrid(const MeshData& m, size_t firstTri, size_t endTri, const void* owner,
                          const MeshData& src) {
    // Returns false before it has stored anything, so add can then take the range as loose
    // triangles. A grid of 3 x 3 corners must bring exactly 2 * 2 * 2 = 8 triangles.
    const int nx = src.gridX, nz = src.gridZ;
    if (nx < 2 || nz < 2 || endTri - firstTri != size_t(nx - 1) * size_t(nz - 1) * 2) return false;
    // Its corners: the vertices the range starts with, row by row, square in
    // the world (x along i only, z along j only, evenly spaced).
    uint32_t base = m.indices[firstTri * 3];
    if (size_t(base) + size_t(nx) * nz > m.vertices.size()) return false;
    auto at = [&](int i, int j) { return m.vertices[base + uint32_t(j * nx + i)].position; };
    float x0 = at(0, 0).x, z0 = at(0, 0).z;
    float dx = (at(nx - 1, 0).x - x0) / float(nx - 1), dz = (at(0, nz - 1).z - z0) / float(nz - 1);
    // Written with a negation so that a NaN step is turned down as well as a tiny one.
    if (!(std::abs(dx) > 1e-6f) || !(std::abs(dz) > 1e-6f)) return false;
    for (int j = 0; j < nz; ++j)
        for (int i = 0; i < nx; ++i) {
            Vec3 p = at(i, j);
            if (std::abs(p.x - (x0 + dx * float(i))) > 1e-3f * std::abs(dx) ||
                std::abs(p.z - (z0 + dz * float(j))) > 1e-3f * std::abs(dz))
                return false;
        }
    // Its triangles: as the grid mesh makes them (possibly wound the other way).
    bool mirrored = false;
    for (int pass = 0; pass < 2; ++pass) {
        bool flip = pass == 1, ok = true;
        size_t t = firstTri;
        for (int j = 0; ok && j + 1 < nz; ++j)
            for (int i = 0; ok && i + 1 < nx; ++i) {
                uint32_t a = base + uint32_t(j * nx + i), b = a + 1, c = a + uint32_t(nx),
                         d = c + 1;
                // In a grid 3 corners wide starting at vertex 0, the first square must read 0, 3,
                // 1, 1, 3, 4, or 0, 1, 3, 1, 4, 3 when flipped. The whole range has to follow one
                // of the two patterns.
                uint32_t want[6] = {a, c, b, b, c, d};
                if (flip) std::swap(want[1], want[2]), std::swap(want[4], want[5]);
                for (int k = 0; k < 6; ++k)
                    ok = ok && m.indices[t * 3 + size_t(k)] == want[k];
                t += 2;
            }
        if (ok) {
            mirrored = flip;
            break;
        }
        if (pass == 1) return false;
    }
    // Just the corners are stored; below works out the triangles from their row and column.
    uint32_t first = static_cast<uint32_t>(corners_.size());
    corners_.reserve(corners_.size() + size_t(nx) * nz);
    for (int j = 0; j < nz; ++j)
        for (int i = 0; i < nx; ++i)
            corners_.push_back(at(i, j));
    size_t floors = 0;
    for (size_t t = firstTri; t < endTri; ++t)
        floors += isFloor(m.vertices[m.indices[t * 3]].position,
                          m.vertices[m.indices[t * 3 + 1]].position,
                          m.vertices[m.indices[t * 3 + 2]].position);
    grids_.push_back({first, nx, nz, x0, z0, dx, dz, mirrored, owner, floors});
    return true;
}

void GroundIndex::add(const MeshData& m, size_t firstTri, size_t endTri, const void* owner,
                      const MeshData* source) {
    endTri = std::min(endTri, m.triangleCount());
    if (firstTri >= endTri) return;
    if (source && source->gridX > 0 && addGrid(m, firstTri, endTri, owner, *source)) return;
    // The mesh's corners this range uses, each once; a range's corners lie
    // together in the mesh (one renderer's mesh appended to a batch).
    uint32_t lo = UINT32_MAX, hi = 0;
    for (size_t i = firstTri * 3; i < endTri * 3; ++i) {
        lo = std::min(lo, m.indices[i]);
        hi = std::max(hi, m.indices[i]);
    }
    // Covers the index span in use, so indices 1000 to 1099 need 100 slots however large the mesh
    // is. UINT32_MAX marks a corner not copied yet, and corners used by dropped triangles alone
    // are not copied.
    std::vector<uint32_t> slot(size_t(hi - lo) + 1, UINT32_MAX);
    auto corner = [&](uint32_t v) {
        uint32_t& s = slot[v - lo];
        if (s == UINT32_MAX) {
            s = static_cast<uint32_t>(corners_.size());
            corners_.push_back(m.vertices[v].position);
        }
        return s;
    };
    for (size_t t = firstTri; t < endTri; ++t) {
        uint32_t ia = m.indices[t * 3], ib = m.indices[t * 3 + 1], ic = m.indices[t * 3 + 2];
        Vec3 a = m.vertices[ia].position, b = m.vertices[ib].position, c = m.vertices[ic].position;
        if (!isFloor(a, b, c)) continue;
        uint32_t index = static_cast<uint32_t>(tris_.size());
        tris_.push_back({corner(ia), corner(ib), corner(ic), owner});
        float x0 = std::min({a.x, b.x, c.x}), x1 = std::max({a.x, b.x, c.x});
        float z0 = std::min({a.z, b.z, c.z}), z1 = std::max({a.z, b.z, c.z});
        // floor rounds down for negative coordinates too; plain truncation would merge the cells
        // on both sides of zero.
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
        // Entered in each cell its bounding box touches, so a query has to look at a single cell.
        for (int cx = cx0; cx <= cx1; ++cx)
            for (int cz = cz0; cz <= cz1; ++cz)
                adding_.push_back({key(cx, cz), index});
    }
}

bool GroundIndex::below(Vec3 from, float maxDistance, const void* ignore, Vec3& point,
                        Vec3& normal) {
    // point and normal stay untouched when nothing is found. The search may pack waiting entries
    // first, so it can change the index.
    finish();
    bool found = false;
    float best = -1e30f;
    // Grid triangles are not sorted out when added: `floorsOnly` does it here.
    auto testTri = [&](const Tri& tri, bool floorsOnly = false) {
        if (ignore && tri.owner == ignore) return;
        struct {
            Vec3 a, b, c;
        } t{corners_[tri.a], corners_[tri.b], corners_[tri.c]};
        // Barycentric coordinates of (x, z) in the triangle's shadow on the ground plane.
        Vec2 p(from.x, from.z), a(t.a.x, t.a.z), b(t.b.x, t.b.z), c(t.c.x, t.c.z);
        float d = (b.y - c.y) * (a.x - c.x) + (c.x - b.x) * (a.y - c.y);
        // d is twice the area of the triangle seen from above; a vertical one has none and cannot
        // be hit from there.
        if (std::abs(d) < 1e-12f) return;
        float u = ((b.y - c.y) * (p.x - c.x) + (c.x - b.x) * (p.y - c.y)) / d;
        float v = ((c.y - a.y) * (p.x - c.x) + (a.x - c.x) * (p.y - c.y)) / d;
        float w = 1 - u - v;
        // A little slack, so that a point on a shared edge is not missed by both triangles.
        const float eps = -1e-4f;
        if (u < eps || v < eps || w < eps) return;
        float y = u * t.a.y + v * t.b.y + w * t.c.y;
        // From height 2 with maxDistance 5, heights from -3 to 2.001 count. The highest wins, and
        // at equal height the first one tested.
        if (y > from.y + 1e-3f || y < from.y - maxDistance || y <= best) return;
        if (floorsOnly && !isFloor(t.a, t.b, t.c)) return;
        best = y;
        Vec3 n = glm::normalize(glm::cross(t.b - t.a, t.c - t.a));
        normal = n.y < 0 ? -n : n;
        found = true;
    };
    auto test = [&](uint32_t i) { testTri(tris_[i]); };
    // Grids: the point's cell and those around it, in the grid's triangle order
    // (a point on an edge may lie on a neighbour's triangle too).
    for (const Grid& g : grids_) {
        if (ignore && g.owner == ignore) continue;
        float fi = std::floor((from.x - g.x0) / g.dx), fj = std::floor((from.z - g.z0) / g.dz);
        // Rejects NaN and values too large for the casts to int below.
        if (!(std::abs(fi) < 1e9f) || !(std::abs(fj) < 1e9f)) continue;
        int ci = static_cast<int>(fi), cj = static_cast<int>(fj);
        // Well outside the grid the range is empty: with nx 3 and ci 5, i0 is 4 and i1 is 1.
        int i0 = std::max(0, ci - 1), i1 = std::min(g.nx - 2, ci + 1);
        int j0 = std::max(0, cj - 1), j1 = std::min(g.nz - 2, cj + 1);
        for (int jj = j0; jj <= j1; ++jj)
            for (int ii = i0; ii <= i1; ++ii) {
                uint32_t a = g.first + uint32_t(jj * g.nx + ii), b = a + 1, c = a + uint32_t(g.nx),
                         d = c + 1;
                Tri t1{a, c, b, g.owner}, t2{b, c, d, g.owner};
                if (g.mirrored) std::swap(t1.b, t1.c), std::swap(t2.b, t2.c);
                testTri(t1, true);
                testTri(t2, true);
            }
    }
    int64_t k = key(static_cast<int>(std::floor(from.x / cell_)),
                    static_cast<int>(std::floor(from.z / cell_)));
    // Relies on the keys being sorted, which finish sees to.
    auto it = std::lower_bound(cellKeys_.begin(), cellKeys_.end(), k);
    if (it != cellKeys_.end() && *it == k) {
        size_t c = size_t(it - cellKeys_.begin());
        for (uint32_t i = cellStart_[c]; i < cellStart_[c + 1]; ++i)
            test(cellTris_[i]);
    }
    for (uint32_t i : bigTris_)
        test(i);
    if (found) point = Vec3(from.x, best, from.z);
    return found;
}

} // namespace tr::detail
