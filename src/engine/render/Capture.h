#pragma once
// Screen capture files: where a screenshot lands and how its pixels are written.
// The renderer draws the frame offscreen; these helpers need no GL.
#include <cstdint>
#include <string>
#include <vector>

namespace tr {

// A relative path goes under <data folder>/screenshots/; an absolute one stays.
// The parent folders are created. Empty with `error` set when they cannot be.
std::string screenshotPath(const std::string& path, const std::string& dataDir, std::string& error);

// Writes RGBA8 pixels as a PNG; rows run bottom-up when `bottomUp` (as GL reads
// them). False with `error` set when the file cannot be written.
bool writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba,
              bool bottomUp, std::string& error);

// Reads a PNG (or any image stb_image knows) as RGBA8, top row first.
bool readImageFile(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgba,
                   std::string& error);

} // namespace tr
