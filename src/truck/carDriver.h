#pragma once
// The player's truck: the component on the root of every car template. Each
// physics step it reads the input (development-editor axes, tilt or the drive
// buttons' values in the stage controller), measures its wheels and hands
// motor torque, brake torque and steer angle to each wheel; then it sets the
// engine sound and the tail lights. Each frame it turns the navigation needles.
// A surface pass (4 per second) sets the grip by the ground under each wheel,
// adds air control and holds the parked truck; a camera check (10 per second)
// raises the chase camera when its view is blocked and turns it on reversing.
// Boost, flip and reset are called by boost pads and the stage controller.
//
// Sections of carDriver.cpp: registration, scene start, per step (input,
// telemetry, control, sounds, lights), per frame (navi), surface pass, camera
// check, boost, flip and reset, rim colliders.
#include <string>
#include <vector>

#include "engine/audio/AudioSource.h"
#include "engine/core/Component.h"
#include "engine/core/Curve.h"
#include "engine/core/Registry.h"
#include "engine/physics/RigidBody.h"
#include "engine/render/Material.h"
#include "engine/render/MeshRenderer.h"
#include "truck/wheelObject.h"

class carDriver : public tr::Component {
    TR_COMPONENT(carDriver)
  public:
    float torque = 0;
    float topSpeed = 0;
    float brakeTrq = 0;
    tr::Curve powerCurve;
    float fwFrictionBonus = 0;
    float swFrictionBonus = 0;
    tr::Ref<tr::RigidBody> RB;
    tr::Vec3 COM{0};
    tr::Ref<tr::AudioSource> sndEngine;
    tr::Ref<tr::AudioSource> sndThump; // declared; nothing plays it
    tr::LayerMask camCheckLM;
    std::vector<wheelObject> wheels;
    float IF = 0, IB = 0, IR = 0, IL = 0; // declared input slots; unused
    float xAxis = 0;
    float yAxis = 0;
    tr::Ref<tr::MeshRenderer> taillights;
    tr::MaterialRef mtlTLOn, mtlTLOff;
    tr::ObjectRef tlHalo;
    tr::ObjectRef obj_headingNeedle;
    tr::ObjectRef obj_targetNeedle;
    tr::ObjectRef obj_targetH;
    tr::ObjectRef indicator;
    bool boostReady = true; // declared; nothing reads it
    bool isBoosting = false;
    float boost = 0;
    float frBoost = 0;

    void onSceneStart() override;
    void onFrame() override;
    void onPhysicsStep() override;

    // Starts a 2 s boost unless one runs.
    void enableBoost();
    // Rights the truck where it stands (pitch and roll removed, heading kept).
    void flipCar();
    // Stops the truck and puts it 1 unit above `wpp`, with its rotation.
    void resetCar(const tr::Object* wpp);

    float currentRPM() const { return rpm; }
    float currentSpeed() const { return speed; }
    float maxWheelRPM() const { return maxRPM; }
    // Air-control torques added by surface passes so far (for tests and dumps).
    int airTorqueCount() const { return airTorques; }

    // ---- the rules, as plain functions ----------------------------------------------
    // What one powered wheel gets for throttle y, wheel rpm w and rpm limit L.
    struct WheelCommand {
        bool set = true; // false: leave the wheel's torques as they are
        float motor = 0;
        float brake = 0;
    };
    static WheelCommand poweredWheel(float y, float w, float limit, float driveTorque,
                                     float brakeTrq);
    // Steering from the accelerometer's x for the steering rate option.
    static float tiltSteer(float a, int steerRate);
    // Engine sound for the mean wheel rpm: volume, and pitch (negative: leave it).
    struct EngineSound {
        float volume;
        float pitch;
    };
    static EngineSound engineSound(float rpm);
    static bool brakeLightsOn(float rpm, float yAxis);
    // Forward friction coefficient and whether the surface is the snow one.
    static float forwardCoefficient(const std::string& groundTag, float frBoost,
                                    float fwFrictionBonus);

  private:
    void inputStage();
    void telemetry();
    void control();
    void sounds();
    void lights();
    void navi();
    void friction();
    void camCheck();
    void setUpRimColliders();
    tr::Routine yldBoost();
    tr::Routine dForce();
    float referenceRadius() const;

    float maxRPM = 0;
    float rpm = 0;
    float speed = 0;
    int airTorques = 0; // air-control torques added by surface passes (shown in dumps)
};
