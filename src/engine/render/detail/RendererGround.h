#pragma once
// Static ground for blob shadows: the world-space triangles of the static
// geometry in a grid over X and Z, so "what is below this point" looks at a
// handful of triangles.
#include <cstdint>
#include <vector>

#include "engine/render/Mesh.h"

namespace tr::detail {

class GroundIndex {
  public:
    explicit GroundIndex(float cellSize = 8) : cell_(cellSize) {}
    void clear();
    // Adds triangles [firstTri, endTri) of a world-space mesh, tagged with their owner.
    // `source` (optional) is the mesh they were made from: a height-field grid
    // lying square in the world is kept as its corners alone.
    void add(const MeshData& world, size_t firstTri, size_t endTri, const void* owner,
             const MeshData* source = nullptr);
    // Packs what was added for queries (below() does it if nobody did).
    void finish();
    // Highest triangle crossed by the vertical line through `from`, at most
    // `maxDistance` below it (and not above it), skipping `ignore`'s triangles.
    bool below(Vec3 from, float maxDistance, const void* ignore, Vec3& point, Vec3& normal);
    size_t triangles() const {
        size_t n = tris_.size();
        for (const Grid& g : grids_)
            n += g.floors;
        return n;
    }

  private:
    // Corners are kept once and named by index: the triangles of a terrain
    // share each corner six ways.
    struct Tri {
        uint32_t a, b, c;
        const void* owner;
    };
    int64_t key(int cx, int cz) const {
        return (static_cast<int64_t>(cx) << 32) ^ static_cast<uint32_t>(cz);
    }

    float cell_;
    std::vector<Vec3> corners_;
    std::vector<Tri> tris_;
    // The triangles of each cell, cells in key order, each cell's in the order
    // they came: cellTris_[cellStart_[k] .. cellStart_[k + 1]) for cellKeys_[k].
    std::vector<int64_t> cellKeys_;
    std::vector<uint32_t> cellStart_;
    std::vector<uint32_t> cellTris_;
    std::vector<std::pair<int64_t, uint32_t>> adding_; // (cell, triangle) until finish()
    std::vector<uint32_t> bigTris_;                    // tested for every query
    // A grid: corners(i, j) = corners_[first + j * nx + i]; a point's cell and
    // the cells around it give its triangles (two per cell, as the grid mesh
    // makes them), tested in the grid's order.
    struct Grid {
        uint32_t first;
        int nx, nz;
        float x0, z0, dx, dz;
        bool mirrored; // the mesh's winding was turned (the second and third corners swap)
        const void* owner;
        size_t floors; // its triangles that carry shadows
    };
    std::vector<Grid> grids_;
    bool addGrid(const MeshData& world, size_t firstTri, size_t endTri, const void* owner,
                 const MeshData& source);
};

} // namespace tr::detail
