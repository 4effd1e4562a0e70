#pragma once
// Static ground for blob shadows: the world-space triangles of the static
// geometry in a grid over X and Z, so "what is below this point" looks at a
// handful of triangles.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/render/Mesh.h"

namespace tr::detail {

class GroundIndex {
  public:
    explicit GroundIndex(float cellSize = 8) : cell_(cellSize) {}
    void clear();
    // Adds triangles [firstTri, endTri) of a world-space mesh, tagged with their owner.
    void add(const MeshData& world, size_t firstTri, size_t endTri, const void* owner);
    // Highest triangle crossed by the vertical line through `from`, at most
    // `maxDistance` below it (and not above it), skipping `ignore`'s triangles.
    bool below(Vec3 from, float maxDistance, const void* ignore, Vec3& point, Vec3& normal) const;
    size_t triangles() const { return tris_.size(); }

  private:
    struct Tri {
        Vec3 a, b, c;
        const void* owner;
    };
    int64_t key(int cx, int cz) const {
        return (static_cast<int64_t>(cx) << 32) ^ static_cast<uint32_t>(cz);
    }

    float cell_;
    std::vector<Tri> tris_;
    std::unordered_map<int64_t, std::vector<uint32_t>> cells_;
    std::vector<uint32_t> bigTris_; // tested for every query
};

} // namespace tr::detail
