#pragma once
// Small maths vocabulary of the engine. Y up, Z forward, X right (left-handed):
// a positive turn about Y takes +Z toward +X. Euler angles are degrees, applied
// about Z, then X, then Y. Rotations are unit quaternions.
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

namespace tr {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat4 = glm::mat4;

inline constexpr Vec3 kUp{0, 1, 0};
inline constexpr Vec3 kForward{0, 0, 1};
inline constexpr Vec3 kRight{1, 0, 0};

// Rotation of `degrees` about `axis` (need not be unit length).
Quat angleAxis(float degrees, Vec3 axis);
// Euler degrees (x, y, z) applied Z, then X, then Y.
Quat fromEuler(Vec3 degrees);
// Inverse of fromEuler; each angle in [0, 360).
Vec3 toEuler(Quat q);
// Rotation whose forward (+Z) looks along `dir`, with `up` as the up hint.
Quat lookRotation(Vec3 dir, Vec3 up = kUp);
// Heading: rotation about the vertical axis in degrees [0, 360), clockwise seen from above.
float heading(Quat q);

float lerp(float a, float b, float t);      // t clamped to 0..1
float lerpAngle(float a, float b, float t); // degrees, shorter arc, t clamped
Vec3 lerp(Vec3 a, Vec3 b, float t);         // t clamped
Quat slerp(Quat a, Quat b, float t);        // t clamped
float repeat(float t, float length);        // t wrapped into [0, length)
float deltaAngle(float from, float to);     // shortest signed difference, degrees
inline float clamp01(float t) { return t < 0 ? 0 : (t > 1 ? 1 : t); }

} // namespace tr
