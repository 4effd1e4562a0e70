#pragma once
// A view into the scene from its object's placement, looking along the
// object's forward (+Z) with its up (+Y). The renderer draws through the main
// camera: the live camera on the object named "Main Camera", else the first
// live one. Where the scene has no sky (SkySettings), the clear colour fills
// the background.
#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"
#include "engine/render/Renderer.h"

namespace tr {

class Camera : public Component, public ViewPart {
    TR_COMPONENT(Camera)
  public:
    float fieldOfView = 60; // vertical, degrees
    float nearClip = 0.3f;  // field "near"
    float farClip = 1000;   // field "far"
    Vec4 clearColor{0.62f, 0.74f, 0.86f, 1};

    // World to camera space (left-handed: +Z ahead).
    Mat4 viewMatrix() const override;
    // Camera space to GL clip space for a view of that width / height.
    Mat4 projection(float aspect) const override;
    // A world point in screen pixels from the top-left corner (z: distance
    // ahead of the camera; negative behind it), for the current screen size.
    Vec3 worldToScreen(Vec3 world) const;
    // The world ray through a screen pixel: origin on the near plane, unit direction.
    void screenRay(Vec2 pixel, Vec3& origin, Vec3& direction) const;

    // The camera the renderer draws through, or nullptr.
    static Camera* main();

    Component& component() override { return *this; }
    Camera* asCamera() override { return this; }
    Vec3 background() const override { return Vec3(clearColor); }

    void onSwitchOn() override;
    void onSwitchOff() override;
};

// The one place where our left-handed camera space turns into GL's clip space
// (x right, y up, depth -1..1).
Mat4 clipFromCamera(float fieldOfViewDegrees, float aspect, float nearClip, float farClip);

} // namespace tr
