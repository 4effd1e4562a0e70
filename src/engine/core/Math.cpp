/*
 * Rotation and angle helpers in degrees, built on glm. fromEuler and toEuler share one axis order
 * and must change together. Interpolation clamps t to 0..1, so results do not run past either end.
 */
#include "engine/core/Math.h"

#include <cmath>

namespace tr {

Quat angleAxis(float degrees, Vec3 axis) {
    float len = glm::length(axis);
    if (len < 1e-9f) return Quat(1, 0, 0, 0);
    return glm::angleAxis(glm::radians(degrees), axis / len);
}

// The rightmost factor acts first: roll about z, then pitch about x, then heading about y.
Quat fromEuler(Vec3 d) {
    return angleAxis(d.y, kUp) * angleAxis(d.x, kRight) * angleAxis(d.z, kForward);
}

static float wrap360(float deg) {
    float r = std::fmod(deg, 360.0f);
    if (r < 0) r += 360.0f;
    // A tiny negative such as -0.000001 plus 360 rounds to 360 itself; this brings it back to 0.
    if (r >= 360.0f) r -= 360.0f;
    return r;
}

Vec3 toEuler(Quat q) {
    // R = Ry * Rx * Rz. Row 1, column 2 gives -sin(x).
    glm::mat3 m = glm::mat3_cast(glm::normalize(q));
    // glm is column-major: m[col][row].
    float sx = -m[2][1];
    // Rounding can push the sine just past 1, where asin gives NaN.
    sx = sx > 1 ? 1 : (sx < -1 ? -1 : sx);
    float x = std::asin(sx);
    float y, z;
    if (std::fabs(sx) < 0.99999f) {
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    } else {
        // Gimbal lock: fold the roll into the heading.
        y = std::atan2(-m[0][2], m[0][0]);
        z = 0;
    }
    return {wrap360(glm::degrees(x)), wrap360(glm::degrees(y)), wrap360(glm::degrees(z))};
}

// The matrix columns are right, up and forward. A zero direction gives the identity.
Quat lookRotation(Vec3 dir, Vec3 up) {
    float len = glm::length(dir);
    if (len < 1e-9f) return Quat(1, 0, 0, 0);
    Vec3 f = dir / len;
    Vec3 r = glm::cross(up, f);
    if (glm::length(r) < 1e-6f) {
        // Looking along the up hint: any right axis will do.
        r = glm::cross(std::fabs(f.y) < 0.9f ? kUp : kForward, f);
    }
    r = glm::normalize(r);
    Vec3 u = glm::cross(f, r);
    glm::mat3 m(r, u, f);
    return glm::normalize(glm::quat_cast(m));
}

float heading(Quat q) {
    Vec3 f = q * kForward;
    // Looking straight up or down leaves no horizontal direction to measure.
    if (std::fabs(f.x) < 1e-7f && std::fabs(f.z) < 1e-7f) return toEuler(q).y;
    return wrap360(glm::degrees(std::atan2(f.x, f.z)));
}

float lerp(float a, float b, float t) { return a + (b - a) * clamp01(t); }

float repeat(float t, float length) { return t - std::floor(t / length) * length; }

// The shortest signed turn, above -180 and up to 180: from 350 to 10, -340 repeats to 20; from 10
// to 350, 340 becomes -20.
float deltaAngle(float from, float to) {
    float d = repeat(to - from, 360.0f);
    if (d > 180.0f) d -= 360.0f;
    return d;
}

float lerpAngle(float a, float b, float t) { return a + deltaAngle(a, b) * clamp01(t); }

Vec3 lerp(Vec3 a, Vec3 b, float t) { return a + (b - a) * clamp01(t); }

Quat slerp(Quat a, Quat b, float t) { return glm::normalize(glm::slerp(a, b, clamp01(t))); }

} // namespace tr
