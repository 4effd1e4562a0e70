#pragma once
// A terrain height grid, shared by the terrain collider and the terrain mesh.
//
// Grid: nx × nz samples covering size.x × size.z metres; sample (i, j) sits at
// local (i * size.x / (nx - 1), j * size.z / (nz - 1)) from the grid's corner,
// with height h(i, j) in 0..size.y metres. Samples are stored row by row, i
// fastest: heights()[j * nx + i].
//
// The collision surface splits every cell into two triangles along the
// diagonal from (i + 1, j) to (i, j + 1); a mesh split the same way matches it
// exactly. heightAt() interpolates bilinearly (smooth, within a few cm of the
// triangles on ordinary terrain).
//
// Files under assets/ (load() caches them while anyone holds them, and the
// terrain collider holds the last few; the returned grid is immutable):
//   *.json  {"samples": [nx, nz], "size": [x, y, z], "heights": [... 0..1 ...]}
//           or {"image": "hills.png", "size": [x, y, z]}, the image's path
//           relative to the JSON file
//   *.png   16-bit (or 8-bit) grayscale, image row j = grid row j; the size
//           comes from the caller (TerrainCollider's `size` field), else 1 m per
//           sample and 1 m of height.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Math.h"

namespace tr {

class HeightField {
  public:
    // heights01: nx * nz values in 0..1 (clamped), scaled by size.y.
    HeightField(int nx, int nz, Vec3 size, const std::vector<float>& heights01);

    // Loads assets/<path> (cached while anyone holds it). nullptr and `error`
    // set when the file is missing or malformed. `imageSize` applies to PNGs
    // only (zero: 1 m per sample, 1 m of height).
    static std::shared_ptr<const HeightField> load(const std::string& path, std::string& error,
                                                   Vec3 imageSize = Vec3(0));
    // Same, from a full file path.
    static std::shared_ptr<const HeightField> loadFile(const std::string& file, std::string& error,
                                                       Vec3 imageSize = Vec3(0));

    int samplesX() const { return nx_; }
    int samplesZ() const { return nz_; }
    Vec3 size() const { return size_; }
    float spacingX() const { return size_.x / float(nx_ - 1); }
    float spacingZ() const { return size_.z / float(nz_ - 1); }
    // Height in metres of sample (i, j), indices clamped to the grid.
    float sample(int i, int j) const;
    // Heights in metres, row by row (i fastest).
    const std::vector<float>& heights() const { return h_; }
    float minHeight() const { return minH_; }
    float maxHeight() const { return maxH_; }

    // Local coordinates from the grid's corner; clamped to the grid's edges.
    float heightAt(float localX, float localZ) const;
    // Unit normal of the interpolated surface there (Y up).
    Vec3 normalAt(float localX, float localZ) const;

  private:
    // The grid cell under a local point: its fractions and corner heights.
    struct Cell {
        float u, v, h00, h10, h01, h11;
    };
    Cell cellAt(float localX, float localZ) const;

    int nx_, nz_;
    Vec3 size_;
    std::vector<float> h_;
    float minH_ = 0, maxH_ = 0;
};

} // namespace tr
