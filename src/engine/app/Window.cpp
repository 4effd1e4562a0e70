/*
 * Runs the game in an SDL window with an OpenGL ES 3.0 context, and registers itself as the window
 * backend during static initialisation. open builds the display, hands it to the renderer and
 * opens the pads and the first accelerometer. After that pollEvents turns SDL events into calls on
 * the engine's input and the UI, frameDelta times the coming frame, and present swaps the buffers.
 * Impl holds what these share: the display, the open pads, the finger numbers and the window and
 * drawable sizes.
 */
#include "engine/app/Window.h"

#include <GLES3/gl3.h>
#include <SDL2/SDL.h>

#if defined(__SANITIZE_ADDRESS__)
#define TR_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TR_LEAK_CHECKED 1
#endif
#endif
#if defined(TR_LEAK_CHECKED)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/core/Screen.h"
#include "engine/render/Renderer.h"
#include "engine/ui/UiSystem.h"

// Sections: mappings, display, open, events (keys,
// pointers, gamepads, sensors, window), frame timing, registration.

namespace tr {

// ---- mappings ---------------------------------------------------------------------------------
std::string keyNameFromSdl(std::string_view sdlName) {
    std::string s(sdlName);
    // tolower is undefined for negative char values, hence the unsigned char. "Left Shift" becomes
    // "left shift".
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Returns the tilt in units of g, positive when the screen's right side is the lower one, and not
// clamped. In portrait r.x = -4.903325 gives 0.5; in landscape the screen's right lies along the
// device's -y, so r.y = 4.903325 gives 0.5 too.
float tiltFromAccelerometer(Vec3 r, ScreenTurn turn) {
    // The reading's component along the screen's rightward axis.
    float alongRight = 0;
    switch (turn) {
    case ScreenTurn::Portrait:
        alongRight = r.x;
        break;
    case ScreenTurn::PortraitFlipped:
        alongRight = -r.x;
        break;
    case ScreenTurn::Landscape:
        alongRight = -r.y;
        break; // device's right edge up
    case ScreenTurn::LandscapeFlipped:
        alongRight = r.y;
        break; // device's left edge up
    }
    // The sensor reads the push against gravity; the pull is its opposite.
    return -alongRight / static_cast<float>(SDL_STANDARD_GRAVITY);
}

// ---- display ------------------------------------------------------------------------------------
namespace {
// The window and its GL context; shared with the renderer so that GL objects
// are freed before the context goes, whichever owner lets go last.
struct Display {
    SDL_Window* window = nullptr;
    SDL_GLContext gl = nullptr;
    // The context goes before the window it was made for, and the video subsystem after both.
    // Either handle may still be null when open gave up early.
    ~Display() {
        if (gl) SDL_GL_DeleteContext(gl);
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        // The last one out also lets go of SDL's own helpers (its bus connection).
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
    }
};

ScreenTurn screenTurn(SDL_Window* w) {
    int index = w ? SDL_GetWindowDisplayIndex(w) : 0;
    switch (SDL_GetDisplayOrientation(index < 0 ? 0 : index)) {
    case SDL_ORIENTATION_LANDSCAPE:
        return ScreenTurn::Landscape;
    case SDL_ORIENTATION_LANDSCAPE_FLIPPED:
        return ScreenTurn::LandscapeFlipped;
    case SDL_ORIENTATION_PORTRAIT_FLIPPED:
        return ScreenTurn::PortraitFlipped;
    default:
        return ScreenTurn::Portrait;
    }
}
} // namespace

struct Window::Impl {
    std::shared_ptr<Display> display;
    std::map<SDL_JoystickID, SDL_GameController*> pads;
    SDL_Sensor* accelerometer = nullptr;
    std::map<SDL_FingerID, int> fingers; // touch finger -> pointer id (1, 2, ...)
    // Counter value at the last frameDelta; 0 means no frame has been timed yet.
    Uint64 lastCounter = 0;
    bool fullscreen = false;
    bool subsystemsUp = false;
    int drawW = 0, drawH = 0, winW = 0, winH = 0;

    void updateSize(Engine& e);
    void key(Engine& e, const SDL_KeyboardEvent& k);
    void pointer(Engine& e, int id, Vec2 pixel, bool down, bool up);
    Vec2 mousePixel(int x, int y) const;
    void padAxis(Engine& e, const SDL_ControllerAxisEvent& a);
    void openPad(int deviceIndex);
    void closePad(Engine& e, SDL_JoystickID id);
};

Window::Window() : impl_(std::make_unique<Impl>()) {}

// Pads and sensor must close before their subsystems quit. Dropping the display here destroys it
// only if the renderer has let go as well.
Window::~Window() {
    for (auto& [id, pad] : impl_->pads)
        SDL_GameControllerClose(pad);
    if (impl_->accelerometer) SDL_SensorClose(impl_->accelerometer);
    if (impl_->subsystemsUp) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR);
    impl_->display.reset();
    // If the renderer still holds the display, video is still up and this is skipped; ~Display
    // then makes the final call.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

// ---- open ---------------------------------------------------------------------------------------
bool Window::open(Engine& e, std::string& error) {
#if defined(TR_LEAK_CHECKED)
    // The system's bus library and the GL driver keep a few blocks for the
    // life of the process; they are not ours to free, so the leak checker of
    // sanitised builds does not count what is allocated while opening.
    __lsan::ScopedDisabler systemAllocations;
#endif
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0"); // touches arrive once, as touches
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_ANDROID_TRAP_BACK_BUTTON, "1"); // the back button is a key
    SDL_SetHint(SDL_HINT_ACCELEROMETER_AS_JOYSTICK, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("no display (") + SDL_GetError() + ")";
        return false;
    }
    // Made only after video init succeeded, because its destructor undoes that init. Until it is
    // shared, an early return cleans up by dropping this pointer.
    auto display = std::make_shared<Display>();
    // SDL falls back to drivers that show nothing; a player would see no window.
    std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    // A driver that shows nothing is accepted only when asked for by name: SDL_VIDEODRIVER=dummy
    // passes, while dummy chosen by SDL itself is refused.
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if ((driver == "offscreen" || driver == "dummy") && !(asked && driver == asked)) {
        error = "no display found (DISPLAY is not set or not reachable)";
        return false;
    }

    int width = static_cast<int>(e.settings().getNumber("windowWidth", 1280));
    int height = static_cast<int>(e.settings().getNumber("windowHeight", 720));
    int msaa = static_cast<int>(e.settings().getNumber("msaa", 4));
    // SDL reads these attributes when it creates the window and the context, so they must be set
    // before the loop below.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    Uint32 flags =
        SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_SHOWN;
    // Tries with multisampling, then without. The sample count is fixed when the window is
    // created, so the second try needs a new window: msaa 4 asks for 4 samples, then 0, and msaa 1
    // asks for 0 both times.
    for (int attempt = 0; attempt < 2 && !display->gl; ++attempt) {
        bool multisample = attempt == 0 && msaa > 1;
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, multisample ? 1 : 0);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, multisample ? msaa : 0);
        if (display->window) SDL_DestroyWindow(display->window);
        display->window = SDL_CreateWindow("Trailrig", SDL_WINDOWPOS_CENTERED,
                                           SDL_WINDOWPOS_CENTERED, width, height, flags);
        if (!display->window) continue;
        display->gl = SDL_GL_CreateContext(display->window);
    }
    if (!display->window || !display->gl) {
        error = std::string("cannot create an OpenGL ES 3.0 window: ") + SDL_GetError();
        return false;
    }
    SDL_GL_MakeCurrent(display->window, display->gl);
    // Refused vsync is only logged: frameDelta measures real time, so frames may come faster but
    // each stands for less.
    if (SDL_GL_SetSwapInterval(1) != 0)
        log(std::string("window: no vsync (") + SDL_GetError() + ")");
    impl_->display = display;
    impl_->updateSize(e);

    Renderer* r = e.module<Renderer>();
    if (!r) {
        error = "this build has no renderer";
        return false;
    }
    std::string why;
    if (!r->attachContext(display, why)) {
        error = "the renderer cannot start: " + why;
        return false;
    }
    log(std::string("window: ") + reinterpret_cast<const char*>(glGetString(GL_VERSION)) + " on " +
        reinterpret_cast<const char*>(glGetString(GL_RENDERER)));

    // Failure here leaves the game without pads and tilt, but the window still opens.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) == 0) {
        impl_->subsystemsUp = true;
        // Pads already plugged in are opened here; SDL may announce them again as added, which
        // openPad ignores.
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            impl_->openPad(i);
        for (int i = 0; i < SDL_NumSensors(); ++i)
            if (SDL_SensorGetDeviceType(i) == SDL_SENSOR_ACCEL) {
                impl_->accelerometer = SDL_SensorOpen(i);
                break;
            }
    }
    // Makes the first frameDelta return 1/60 s, so time spent loading before it does not count.
    impl_->lastCounter = 0;
    return true;
}

// ---- events -------------------------------------------------------------------------------------
void Window::Impl::updateSize(Engine& e) {
    SDL_GL_GetDrawableSize(display->window, &drawW, &drawH);
    SDL_GetWindowSize(display->window, &winW, &winH);
    if (drawW <= 0 || drawH <= 0) return; // minimised
    // The UI works in drawable pixels, so a high-density screen gets its full detail.
    Screen::setSize(drawW, drawH);
    if (auto* r = e.module<Renderer>()) r->setDrawableSize(drawW, drawH);
}

// Mouse events come in window units, while the UI works in drawable pixels: with a window 1280
// wide and a drawable of 2560, x = 100 becomes 200.
Vec2 Window::Impl::mousePixel(int x, int y) const {
    float sx = winW > 0 ? static_cast<float>(drawW) / winW : 1.0f;
    float sy = winH > 0 ? static_cast<float>(drawH) / winH : 1.0f;
    return {x * sx, y * sy};
}

void Window::Impl::key(Engine& e, const SDL_KeyboardEvent& k) {
    // Auto-repeat would look like fresh presses.
    if (k.repeat) return;
    bool down = k.state == SDL_PRESSED;
    // The layout's key name is used first; a key without one falls back to the name of its
    // physical position. A key with neither is dropped.
    std::string name = keyNameFromSdl(SDL_GetKeyName(k.keysym.sym));
    if (name.empty()) name = keyNameFromSdl(SDL_GetScancodeName(k.keysym.scancode));
    if (name.empty()) return;
    // F11 and F3 act here and still reach the input as ordinary keys.
    if (down && name == "f11") {
        fullscreen = !fullscreen;
        SDL_SetWindowFullscreen(display->window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        updateSize(e);
    }
    if (down && name == "f3")
        if (auto* r = e.module<Renderer>()) r->setDeveloperOverlay(!r->developerOverlay());
    e.input().setKey(name, down);
}

void Window::Impl::pointer(Engine& e, int id, Vec2 pixel, bool down, bool up) {
    // Input keeps the primary pointer; the UI module hit-tests controls, keeps
    // the control each pointer went down on and hands it the release.
    bool held = down ? true : up ? false : e.input().pointerHeld();
    // Ids 0 and 1 are the mouse and the lowest-numbered finger; both drive the primary pointer,
    // while higher ids reach only the UI. A plain move keeps the held state found.
    if (id <= 1) e.input().setPointer(pixel, held);
    uiPointerEvent(pixel,
                   down ? PointerPhase::Down
                   : up ? PointerPhase::Up
                        : PointerPhase::Move,
                   id);
}

void Window::Impl::openPad(int deviceIndex) {
    if (!SDL_IsGameController(deviceIndex)) return;
    SDL_GameController* pad = SDL_GameControllerOpen(deviceIndex);
    if (!pad) return;
    SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
    // Opening a pad that is already open raises its reference count, so this close balances the
    // extra open and the first one stays.
    if (pads.count(id)) {
        SDL_GameControllerClose(pad);
        return;
    }
    pads[id] = pad;
    const char* name = SDL_GameControllerName(pad);
    log(std::string("gamepad connected: ") + (name ? name : "unnamed"));
}

void Window::Impl::closePad(Engine& e, SDL_JoystickID id) {
    auto it = pads.find(id);
    if (it == pads.end()) return;
    SDL_GameControllerClose(it->second);
    pads.erase(it);
    // A pad pulled out mid-turn must not leave its stick or buttons held.
    for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a)
        if (const char* n =
                SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(a)))
            e.input().setGamepadAxis(n, 0);
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b)
        if (const char* n =
                SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(b)))
            e.input().setGamepadButton(n, false);
    // padAxis makes these two buttons out of the triggers; SDL has no such button names, so the
    // loop above misses them.
    e.input().setGamepadButton("lefttriggerbutton", false);
    e.input().setGamepadButton("righttriggerbutton", false);
    log("gamepad disconnected");
}

void Window::Impl::padAxis(Engine& e, const SDL_ControllerAxisEvent& a) {
    const char* name =
        SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(a.axis));
    if (!name) return;
    // The raw range is -32768 to 32767, so the lowest value would give about -1.00003 without the
    // clamp.
    float v = std::clamp(a.value / 32767.0f, -1.0f, 1.0f);
    bool trigger =
        a.axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || a.axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
    if (trigger) {
        v = std::max(v, 0.0f);
        // Each trigger also acts as a button, pressed above half travel: 16384 gives 0.500015 and
        // counts, 16383 does not.
        e.input().setGamepadButton(a.axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT ? "lefttriggerbutton"
                                                                             : "righttriggerbutton",
                                   v > 0.5f);
    }
    e.input().setGamepadAxis(name, v);
}

bool Window::pollEvents(Engine& e) {
    Impl& s = *impl_;
    if (!s.display) return false;
    bool open = true;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        switch (ev.type) {
        case SDL_QUIT:
        case SDL_APP_TERMINATING:
            open = false;
            break;
        case SDL_APP_WILLENTERBACKGROUND:
            e.enterBackground();
            break;
        // Losing focus releases everything, since a key let go while another window has the focus
        // could otherwise stay held.
        case SDL_WINDOWEVENT:
            if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                ev.window.event == SDL_WINDOWEVENT_RESIZED)
                s.updateSize(e);
            else if (ev.window.event == SDL_WINDOWEVENT_CLOSE)
                open = false;
            else if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
                e.input().releaseAll();
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            s.key(e, ev.key);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            // Only the left button counts, and mouse events made up from touches are skipped
            // because the finger cases deliver them.
            if (ev.button.which == SDL_TOUCH_MOUSEID || ev.button.button != SDL_BUTTON_LEFT) break;
            s.pointer(e, 0, s.mousePixel(ev.button.x, ev.button.y), ev.type == SDL_MOUSEBUTTONDOWN,
                      ev.type == SDL_MOUSEBUTTONUP);
            break;
        case SDL_MOUSEMOTION:
            if (ev.motion.which == SDL_TOUCH_MOUSEID) break;
            s.pointer(e, 0, s.mousePixel(ev.motion.x, ev.motion.y), false, false);
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION: {
            // operator[] adds a new finger with 0, which means not yet numbered, as 0 is the
            // mouse's id.
            int& id = s.fingers[ev.tfinger.fingerId];
            if (id == 0) {
                // Lowest free pointer number, so a lone finger is always 1.
                int n = 1;
                // Counts up past the numbers in use: with fingers 1 and 2 down, a third gets 3;
                // once 1 lifts, the next gets 1 again.
                while (std::any_of(s.fingers.begin(), s.fingers.end(),
                                   [n](auto& f) { return f.second == n; }))
                    ++n;
                id = n;
            }
            Vec2 px(ev.tfinger.x * s.drawW, ev.tfinger.y * s.drawH);
            // Copied because id refers into the map, and the erase below would leave it dangling.
            int pid = id;
            if (ev.type == SDL_FINGERUP) s.fingers.erase(ev.tfinger.fingerId);
            s.pointer(e, pid, px, ev.type == SDL_FINGERDOWN, ev.type == SDL_FINGERUP);
            break;
        }
        case SDL_CONTROLLERDEVICEADDED:
            // For an added device, which is an index into the device list; for a removed one it is
            // the instance id, the key of pads.
            s.openPad(ev.cdevice.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            s.closePad(e, ev.cdevice.which);
            break;
        case SDL_CONTROLLERAXISMOTION:
            s.padAxis(e, ev.caxis);
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            if (const char* n = SDL_GameControllerGetStringForButton(
                    static_cast<SDL_GameControllerButton>(ev.cbutton.button)))
                e.input().setGamepadButton(n, ev.type == SDL_CONTROLLERBUTTONDOWN);
            break;
        case SDL_SENSORUPDATE:
            if (s.accelerometer && ev.sensor.which == SDL_SensorGetInstanceID(s.accelerometer))
                e.input().setTilt(tiltFromAccelerometer(
                    Vec3(ev.sensor.data[0], ev.sensor.data[1], ev.sensor.data[2]),
                    screenTurn(s.display->window)));
            break;
        default:
            break;
        }
    }
    return open;
}

// ---- frame timing -------------------------------------------------------------------------------
double Window::frameDelta() {
    Uint64 now = SDL_GetPerformanceCounter();
    Uint64 last = impl_->lastCounter;
    impl_->lastCounter = now;
    if (last == 0) return 1.0 / 60.0;
    // Ticks divided by ticks per second give seconds. At 1,000,000 ticks a second a gap of 16,667
    // gives 0.016667, and a stall of 3,000,000 is cut from 3 to 0.1.
    double dt =
        static_cast<double>(now - last) / static_cast<double>(SDL_GetPerformanceFrequency());
    // A stall (a dragged window, a debugger) must not throw the game a huge step.
    return std::clamp(dt, 0.0, 0.1);
}

void Window::present(Engine&) {
    if (impl_->display) SDL_GL_SwapWindow(impl_->display->window);
}

// ---- registration -------------------------------------------------------------------------------
namespace {
// Only stores the factory at startup; no Window exists until makeWindowBackend calls it.
const bool registered = [] {
    registerWindowBackend([] { return std::make_unique<Window>(); });
    return true;
}();
} // namespace

} // namespace tr
