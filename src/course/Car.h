#pragma once
// The obstacle-course car: drives its four wheel colliders from the input axes
// ("Gas", "Brake", "Horizontal"), the device tilt or the touch flags FW, BW,
// TL and TR (written by TouchDetect), softens the tyres' grip as it gets
// faster, and reacts to the course's tagged objects: pickups and boost pads,
// crash zones, reset zones and numbered reset points.
//
// Each frame, in order: speed from the rear-left wheel, the camera's reverse
// angle, friction softening, drive torques, steering, engine sound, the held
// "reset" and "Jump" buttons. It follows the course controller's class-wide
// flags (MainControl::START, PAUSE, END, FAIL) instead of being told of state
// changes; a crash sets FAIL, hides the car, makes the explosion and cannot be
// undone within the scene.
//
// Resets read resetPoint[resetCnt]. A course scene whose list misses a number
// that one of its reset points carries is refused when it loads (see
// courseSceneCheck.cpp); should the counter still point past the list, the
// reset uses the highest entry there is and logs it, and never reads beyond.
//
// Sections of Car.cpp: registration, scene start, per frame (speed, friction,
// drive, steering, sound, buttons), wheel settings, contacts, crash, reset and
// boost, sound and score.
#include <string>
#include <vector>

#include "engine/audio/AudioSource.h"
#include "engine/core/Component.h"
#include "engine/core/Registry.h"
#include "engine/physics/CarWheel.h"
#include "engine/physics/FrictionCurve.h"
#include "engine/physics/RigidBody.h"

class SoundEffects;
class MainControl;
class CameraSwingman;
class CameraSensor;

class Car : public tr::Component {
    TR_COMPONENT(Car)
  public:
    tr::Ref<SoundEffects> audioScript;
    tr::Ref<tr::AudioSource> audiosource;
    std::string explosion; // template of the crash effect, e.g. "Prefabs/Explosion"
    tr::Ref<tr::CarWheel> wfl;
    tr::Ref<tr::CarWheel> wfr;
    tr::Ref<tr::CarWheel> wrl;
    tr::Ref<tr::CarWheel> wrr;
    tr::ObjectRef centerOfMass;
    bool FW = false;
    bool BW = false;
    bool TL = false;
    bool TR = false;
    bool BR = false;
    tr::FrictionCurve wfc;
    tr::FrictionCurve wfc2;
    int torque = 30;
    float maxSpeed = 20;
    bool boostReady = true;
    bool isBoosting = false;
    float extraSpeed = 0;
    int extraTorque = 0;
    bool boostCount = false;
    std::vector<tr::ObjectRef> resetPoint;
    int resetCnt = 0;
    bool brakesOn = false;
    bool onIce = false;
    bool isCrashed = false;
    tr::Ref<MainControl> controlScript;
    tr::Ref<CameraSwingman> camScript;
    tr::Ref<CameraSensor> camSensScript;
    int lastScore = 0;

    void onSceneStart() override;
    void onFrame() override;
    void onTriggerEnter(tr::Collider* other) override;
    void onCollision(const tr::Collision& c) override;

    // ---- wheel settings ---------------------------------------------------------------
    void SetStifness(float stf);
    void SetStifnessDual(float stFW, float stSW);
    void SetMotorTorque(float ldt);
    void SetBrakeTorque(float lbt);

    // ---- called by the course controller and the finish -----------------------------
    void resetCar();
    void finishLevel();
    void audioPause();
    void audioUnPause();
    void audioUnPause2();
    void enableBoost();
    int calcScore() const;

    // ---- timed routines -------------------------------------------------------------------
    tr::Routine yldBoost();
    tr::Routine aup2();

    // ---- the rules, as plain functions (the per-frame work applies them) -------------------
    // Road speed from the wheel's rpm: km/h for a wheel 0.188 m across.
    static float speedFromRpm(float rpm);
    // Friction stiffness for a body speed in units per second.
    static float stiffnessFor(float bodySpeed);
    // Engine pitch for |speed|; `last` is kept at exactly 1 and exactly 10.
    static float enginePitch(float speed2, float last);
    // Tilt steering: the angle for an accelerometer x and a steer rate.
    static float tiltAngle(float x, int steerRate);
    // Which drive rule holds for forward (f) and backward (b) held at `speed`.
    enum class Pedal { Forward, Backward, Brake, Coast };
    static Pedal pedal(bool f, bool b, float speed, float maxSpeed, float extraSpeed);
    // Touch steering: the next front-left angle from the axis and the flags.
    static float touchSteer(float angle, float axisH, bool tl, bool tr, int rate, int ret);

    float currentSpeed() const { return speed; }
    tr::RigidBody* body() const { return rb_.get(); }

  private:
    void drive();
    void steer();
    void engineSound();
    void crash();
    // Moves the car to resetPoint[resetCnt] (rotation first when `rotationFirst`).
    void placeAtResetPoint(bool rotationFirst);
    tr::Object* resetMarker();
    std::vector<tr::CarWheel*> wheels() const; // wfl, wfr, wrl, wrr that are set

    float speed = 0;
    float speed2 = 0;
    tr::Ref<tr::RigidBody> rb_;
};
