// What an obstacle-course scene (one holding a Car or a MainControl) must
// hold, checked when it loads so that a faulty course is refused with a line
// naming the scene and what is missing, in play and by --check-assets alike:
//   - shown objects named "GENERAL" (with MainControl), "Main Camera" (with
//     CameraSwingman), "camCheck" (with CameraSensor), "cshadow" and
//     "taillights", which the car and its crash look up by name;
//   - for every car, an entry of `resetPoint` for element 0 (a reset before the
//     first reset point) and for the number `num` of every object tagged
//     "resetPoint", each of which carries a resetPoint component.
#include <set>
#include <string>

#include "course/CameraSensor.h"
#include "course/CameraSwingman.h"
#include "course/Car.h"
#include "course/MainControl.h"
#include "engine/core/Loader.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "stage/resetPoint.h"

namespace {

// Shown as stored: the object and every parent have their own flag on.
bool storedActive(const tr::Object* o) {
    for (; o; o = o->parent())
        if (!o->activeSelf()) return false;
    return true;
}

template <class T> bool has(const tr::Object* o) { return o->get<T>() != nullptr; }

void checkCourse(const tr::LoadResult& scene, tr::LoadContext& ctx) {
    auto error = [&ctx](const std::string& what) { ctx.addError(ctx.file + ": " + what); };
    std::vector<const Car*> cars;
    bool course = false;
    for (auto& o : scene.objects) {
        if (const Car* c = o->get<Car>()) cars.push_back(c);
        course = course || o->get<MainControl>();
    }
    if (!course && cars.empty()) return;

    struct Need {
        const char* name;
        const char* component;
        bool (*ok)(const tr::Object*);
    };
    const Need needs[] = {
        {"GENERAL", "MainControl", has<MainControl>},
        {"Main Camera", "CameraSwingman", has<CameraSwingman>},
        {"camCheck", "CameraSensor", has<CameraSensor>},
        {"cshadow", nullptr, nullptr},
        {"taillights", nullptr, nullptr},
    };
    for (const Need& n : needs) {
        const tr::Object* found = nullptr;
        for (auto& o : scene.objects)
            if (o->name() == n.name && storedActive(o.get()) && (!found || (n.ok && n.ok(o.get()))))
                found = o.get();
        std::string what = std::string("an obstacle course needs a shown object named '") + n.name +
                           "'" + (n.component ? std::string(" with ") + n.component : "");
        if (!found)
            error(what + "; there is none");
        else if (n.ok && !n.ok(found))
            error(what + "; it has no " + n.component);
    }

    std::set<int> nums;
    for (auto& o : scene.objects) {
        if (!o->hasTag("resetPoint")) continue;
        if (const resetPoint* rp = o->get<resetPoint>())
            nums.insert(rp->num);
        else
            error("object '" + o->path() +
                  "' is tagged \"resetPoint\" but has no resetPoint component");
    }
    nums.insert(0);
    for (const Car* c : cars) {
        for (int n : nums) {
            bool ok = n >= 0 && n < static_cast<int>(c->resetPoint.size()) &&
                      c->resetPoint[static_cast<size_t>(n)];
            if (!ok)
                error("car '" + c->object()->path() + "': reset point " + std::to_string(n) +
                      (n == 0 ? " (where a reset before the first reset point goes)"
                              : " (a reset point of the scene carries that number)") +
                      " has no entry in 'resetPoint', which holds " +
                      std::to_string(c->resetPoint.size()));
        }
    }
}

struct Registrar {
    Registrar() { tr::Loader::addSceneCheck(checkCourse); }
} registrar;

} // namespace
