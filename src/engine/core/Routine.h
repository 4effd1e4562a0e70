#pragma once
// Timed routines: C++20 coroutines owned by a component.
//
//   tr::Routine Boost::run() {
//       boosting = true;
//       co_await tr::waitSeconds(2);   // game time: stands still at time scale 0
//       boosting = false;
//   }
//   ... startRoutine(run());
//
// They resume on the main thread after the frame's per-frame work and end (their
// frame is destroyed) when the owning component's object is destroyed.
//
// Compiler note (GCC 12): do not co_await a temporary awaitable that holds a
// capturing lambda, as in `co_await tr::waitUntil([req] {...})`; if the routine
// is destroyed while waiting, the captures are released twice. Name it first:
//   tr::WaitUntil w = tr::waitUntil([req] { return req->done(); });
//   co_await w;
#include <coroutine>
#include <exception>
#include <functional>

namespace tr {

class Routine {
  public:
    struct promise_type {
        Routine get_return_object() {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
        // What the routine waits for; set by the awaitables below.
        double wakeAt = 0; // game time
        bool nextFrame = false;
        std::function<bool()> until; // polled each frame
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : h_(h) {}
    Routine(Routine&& o) noexcept : h_(o.h_) { o.h_ = {}; }
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            if (h_) h_.destroy();
            h_ = o.h_;
            o.h_ = {};
        }
        return *this;
    }
    ~Routine() {
        if (h_) h_.destroy();
    }
    Handle release() {
        Handle h = h_;
        h_ = {};
        return h;
    }

  private:
    Handle h_;
};

// Current game time as the scheduler sees it (engine's game clock).
double routineClock();

struct WaitSeconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept {
        h.promise().wakeAt = routineClock() + seconds;
        h.promise().nextFrame = false;
        h.promise().until = nullptr;
    }
    void await_resume() const noexcept {}
};
struct WaitFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept {
        h.promise().nextFrame = true;
        h.promise().until = nullptr;
    }
    void await_resume() const noexcept {}
};
// Waits until `done()` reports completion (checked once per frame).
struct WaitUntil {
    std::function<bool()> done;
    bool await_ready() const { return done(); }
    void await_suspend(Routine::Handle h) const {
        h.promise().nextFrame = false;
        h.promise().until = done;
    }
    void await_resume() const noexcept {}
};

inline WaitSeconds waitSeconds(double s) { return {s}; }
inline WaitFrame waitFrame() { return {}; }
inline WaitUntil waitUntil(std::function<bool()> done) { return {std::move(done)}; }

} // namespace tr
