/*
 * Converts between world space and screen pixels and enters the camera in the renderer while it is
 * switched on. worldToScreen and screenRay use the same view and projection matrices in opposite
 * directions, so a change to the pixel mapping in one must be mirrored in the other.
 */
#include "engine/render/Camera.h"

#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/core/Screen.h"
#include "engine/render/Renderer.h"

namespace tr {

TR_REGISTER(Camera) {
    t.field("fieldOfView", &Camera::fieldOfView);
    t.field("near", &Camera::nearClip);
    t.field("far", &Camera::farClip);
    t.field("clearColor", &Camera::clearColor);
}

Mat4 clipFromCamera(float fov, float aspect, float nearClip, float farClip) {
    // Camera space is left-handed with +Z ahead, as GL's clip space is once
    // divided by w: the left-handed projection needs no mirroring.
    if (nearClip <= 0) nearClip = 0.01f;
    // Compared with the already corrected near plane: near 0 and far 0 become 0.01 and 1.01.
    if (farClip <= nearClip) farClip = nearClip + 1;
    if (aspect <= 0) aspect = 1;
    float f = glm::clamp(fov, 1.0f, 179.0f);
    return glm::perspectiveLH_NO(glm::radians(f), aspect, nearClip, farClip);
}

Mat4 Camera::viewMatrix() const {
    Object* o = object();
    // The object's scale is left out, so it cannot distort the view.
    Mat4 world = glm::translate(Mat4(1), o->position()) * glm::mat4_cast(o->rotation());
    return glm::inverse(world);
}

Mat4 Camera::projection(float aspect) const {
    return clipFromCamera(fieldOfView, aspect, nearClip, farClip);
}

Vec3 Camera::worldToScreen(Vec3 world) const {
    float w = static_cast<float>(Screen::width()), h = static_cast<float>(Screen::height());
    Vec4 view = viewMatrix() * Vec4(world, 1);
    Vec4 clip = projection(w / h) * view;
    // A point level with the camera has w near 0; it gets the screen centre instead of a division
    // by zero.
    if (std::abs(clip.w) < 1e-9f) return Vec3(w * 0.5f, h * 0.5f, view.z);
    Vec3 ndc = Vec3(clip) / clip.w;
    // Pixel rows grow downward, so y is flipped: at height 1080, ndc.y 1 gives 0 and -1 gives
    // 1080.
    return Vec3((ndc.x * 0.5f + 0.5f) * w, (0.5f - ndc.y * 0.5f) * h, view.z);
}

void Camera::screenRay(Vec2 pixel, Vec3& origin, Vec3& direction) const {
    float w = static_cast<float>(Screen::width()), h = static_cast<float>(Screen::height());
    Mat4 inv = glm::inverse(projection(w / h) * viewMatrix());
    Vec2 ndc(pixel.x / w * 2 - 1, 1 - pixel.y / h * 2);
    // Depth -1 is the near plane and 1 the far plane; both points need the divide by w before they
    // are subtracted.
    Vec4 a = inv * Vec4(ndc, -1, 1), b = inv * Vec4(ndc, 1, 1);
    origin = Vec3(a) / a.w;
    direction = glm::normalize(Vec3(b) / b.w - origin);
}

Camera* Camera::main() {
    Engine* e = Engine::current();
    Renderer* r = e ? e->module<Renderer>() : nullptr;
    ViewPart* v = r ? r->mainView() : nullptr;
    return v ? v->asCamera() : nullptr;
}

void Camera::onSwitchOn() {
    if (auto* r = engine().module<Renderer>()) r->add(this);
}

void Camera::onSwitchOff() {
    if (auto* r = engine().module<Renderer>()) r->remove(this);
}

} // namespace tr
