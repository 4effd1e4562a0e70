// Renderer benchmark: a level-sized scene of 500 objects (static props in a
// handful of materials, moving props, transparent halos, lamps, blob shadows,
// a terrain) rendered for 300 frames through the real window backend. Prints
// the frame time and the renderer's own CPU time (median and 99th
// percentile), draw calls and triangles, and leaves a screenshot. Exits 1
// when no window opens (it measures nothing then).
// Run under a display:  xvfb-run -a -s "-screen 0 1280x720x24" build/release/bench/bench_render
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <vector>

#include "engine/app/Backend.h"
#include "engine/core/Engine.h"
#include "engine/core/Loader.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/render/Renderer.h"

#include "BenchUtil.h"

using nlohmann::json;

namespace {

// Builds one MeshRenderer component as JSON. The material goes in whole, so a call can add keys to
// it: the halos set "transparent" and the lamps "emissive". The shadow flag is off unless a caller
// asks for it.
json renderer(const std::string& mesh, json material, bool isStatic, bool shadow = false) {
    return {{"type", "MeshRenderer"},
            {"mesh", mesh},
            {"material", material},
            {"static", isStatic},
            {"castShadow", shadow}};
}

// The inner braces make an array of three numbers, the outer ones an object with the single key
// "color". Halos write their material out by hand because they need a fourth value and a flag.
json color(float r, float g, float b) { return {{"color", {r, g, b}}}; }

// Nothing here is random: positions, turns and materials all follow from the loop indices, so two
// runs render the same scene.
json benchScene() {
    json objects = json::array();
    // nlohmann turns a brace list into an object when every entry is a pair starting with a
    // string, and into an array otherwise. The extra pair of braces around a lone component is
    // what keeps "components" an array.
    objects.push_back({{"name", "Main Camera"},
                       {"position", {0, 6, -20}},
                       {"rotation", {12, 0, 0}},
                       {"components", {{{"type", "Camera"}}}}});
    objects.push_back(
        {{"name", "Environment"},
         {"components", {{{"type", "SkySettings"}, {"fogStart", 40}, {"fogEnd", 300}}}}});
    objects.push_back(
        {{"name", "Sun"}, {"rotation", {50, 30, 0}}, {"components", {{{"type", "Light"}}}}});
    objects.push_back({{"name", "Terrain"},
                       {"position", {-160, 0, -60}},
                       {"components",
                        {{{"type", "TerrainRenderer"},
                          {"heightField", "terrain/render_test_hills.json"},
                          {"material", color(0.45f, 0.64f, 0.34f)}}}}});
    const json mats[] = {color(0.6f, 0.45f, 0.25f), color(0.5f, 0.5f, 0.52f),
                         color(0.85f, 0.85f, 0.8f), color(0.2f, 0.5f, 0.22f),
                         color(0.45f, 0.3f, 0.2f),  color(0.8f, 0.3f, 0.1f)};
    const char* meshes[] = {"box", "sphere", "cylinder", "box", "cylinder", "wedge"};
    // Shared by the four loops below and never reset: 300 + 120 + 40 + 39 = 499 at the end. The
    // camera, environment, sun and terrain pushed above are not in it.
    int n = 0;
    // 300 static props along a 300 m road.
    for (int i = 0; i < 300; ++i, ++n) {
        float side = (i % 2) ? 1.0f : -1.0f;
        float z = static_cast<float>(i) * 1.0f;
        // Odd props stand on the positive side, even ones on the negative, 6 to 16 units from the
        // middle. For i = 1, 37 % 11 = 4, so x = 10.
        float x = side * (6 + static_cast<float>((i * 37) % 11));
        // One index picks both mesh and material, which gives six fixed pairings; both tables must
        // keep at least six entries. Shadows are cast where k == 3, by 50 of the 300 props.
        int k = i % 6;
        objects.push_back({{"name", "Prop" + std::to_string(i)},
                           {"position", {x, 0.5f, z}},
                           {"rotation", {0, (i * 23) % 360, 0}},
                           {"components", {renderer(meshes[k], mats[k], true, k == 3)}}});
    }
    // 120 moving props in 4 looks, 30 of them with a blob shadow.
    for (int i = 0; i < 120; ++i, ++n) {
        // The braces wrap the renderer in an array, so that the blob shadow can be appended as a
        // second component. Since i % 4 also settles whether i is odd, mesh and material together
        // give just four looks.
        json comps = {renderer(i % 2 ? "sphere" : "box", mats[i % 4], false)};
        if (i % 4 == 0) comps.push_back({{"type", "BlobShadow"}, {"size", {1.2, 1.2}}});
        objects.push_back({{"name", "Mover" + std::to_string(i)},
                           {"tag", "mover"},
                           {"position", {(i % 10) * 1.2f - 6, 1.5f, i * 2.5f}},
                           {"components", comps}});
    }
    // 40 transparent halos and 40 lamps.
    for (int i = 0; i < 40; ++i, ++n)
        objects.push_back(
            {{"name", "Halo" + std::to_string(i)},
             {"position", {(i % 2 ? 3.0f : -3.0f), 2.5f, i * 7.5f}},
             {"scale", {0.9, 0.9, 0.9}},
             {"components",
              {renderer("sphere", {{"color", {1, 0.8, 0.3, 0.35}}, {"transparent", true}},
                        false)}}});
    // Lamp i gets the same position as halo i but a scale of 0.3 against 0.9, so it sits inside
    // the transparent sphere.
    for (int i = 0; i < 40 - 1; ++i, ++n)
        objects.push_back(
            {{"name", "Lamp" + std::to_string(i)},
             {"position", {(i % 2 ? 3.0f : -3.0f), 2.5f, i * 7.5f}},
             {"scale", {0.3, 0.3, 0.3}},
             {"components",
              {renderer("sphere", {{"color", {0.2, 0.2, 0.2}}, {"emissive", {1, 0.8, 0.4}}},
                        true)}}});
    std::printf("scene: %d objects besides camera, light and terrain\n", n);
    return {{"objects", objects}};
}

} // namespace

int main() {
    tr::setLogSink([](const std::string&) {}, false);
    tr::EngineConfig cfg;
    cfg.headless = false;
    cfg.seeded = true;
    cfg.dataDir = (std::filesystem::temp_directory_path() / "trailrig-bench-render").string();
    // Declared before the engine, so it is destroyed after it.
    auto backend = tr::makeWindowBackend();
    tr::Engine engine(cfg);
    std::string err;
    // With no backend at all, open() is not called and the message prints an empty reason.
    if (!backend || !backend->open(engine, err)) {
        std::printf("bench_render: no window (%s); run under xvfb-run\n", err.c_str());
        return 1;
    }
    tr::LoadResult r = engine.loader().loadSceneJson(benchScene(), "bench_render.json");
    if (!r.ok()) {
        for (auto& e : r.errors)
            std::printf("%s\n", e.c_str());
        return 1;
    }
    engine.adopt(r, nullptr);
    // The tag and the name below must match the strings used in benchScene().
    std::vector<tr::Object*> movers = engine.findAllWithTag("mover");
    tr::Object* cam = engine.find("Main Camera");
    auto* rend = engine.module<tr::Renderer>();

    const int frames = 300, warmup = 10;
    std::vector<double> frameMs, cpuMs, sceneMs, presentMs;
    int drawCalls = 0, maxDraw = 0, triangles = 0;
    for (int f = 0; f < frames + warmup; ++f) {
        // Time comes from the frame number, not the clock, so movers and camera follow the same
        // path on a slow machine as on a fast one.
        float t = f / 60.0f;
        for (size_t i = 0; i < movers.size(); ++i) {
            tr::Vec3 p = movers[i]->position();
            // Heights swing between 0.7 and 2.3; adding i shifts each mover's phase so they don't
            // bob in unison.
            p.y = 1.5f + std::sin(t * 2 + static_cast<float>(i)) * 0.8f;
            movers[i]->setPosition(p);
        }
        cam->setPosition({std::sin(t * 0.5f) * 2, 6, -20 + t * 8});
        // Started after the moves above, so the frame time covers event polling, the engine frame
        // and present, but not the scripted motion.
        auto t0 = std::chrono::steady_clock::now();
        backend->pollEvents(engine);
        engine.frame(1.0 / 60.0);
        auto t1 = std::chrono::steady_clock::now();
        backend->present(engine);
        if (f >= warmup)
            presentMs.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t1)
                    .count());
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                        .count();
        // Warm-up frames are fully rendered but leave no samples, and they don't count towards the
        // draw call maximum either.
        if (f < warmup) continue;
        frameMs.push_back(ms);
        cpuMs.push_back(rend->lastFrame().cpuMs);
        sceneMs.push_back(rend->lastFrame().sceneMs);
        // Draw calls and triangles keep the last frame's value, while maxDraw holds the peak that
        // the goal below is judged on.
        drawCalls = rend->lastFrame().drawCalls;
        maxDraw = std::max(maxDraw, drawCalls);
        triangles = rend->lastFrame().triangles;
    }
    std::string shot = "bench_render.png";
    // Taken after the loop, so its cost is in none of the samples.
    engine.captureScreen(shot, 1);
    std::printf("frames: %d (after %d warm-up)\n", frames, warmup);
    std::printf("frame time ms: median %.2f  p99 %.2f\n", bench::percentile(frameMs, 0.5),
                bench::percentile(frameMs, 0.99));
    std::printf("of which waiting for the frame to show (GL finishing it): median %.2f\n",
                bench::percentile(presentMs, 0.5));
    std::printf("renderer cpu ms (GL driver included): median %.3f  p99 %.3f\n",
                bench::percentile(cpuMs, 0.5), bench::percentile(cpuMs, 0.99));
    std::printf("renderer scene walk cpu ms: median %.3f  p99 %.3f\n",
                bench::percentile(sceneMs, 0.5), bench::percentile(sceneMs, 0.99));
    std::printf("draw calls: last %d  max %d\n", drawCalls, maxDraw);
    std::printf("triangles: %d\n", triangles);
    std::printf("screenshot: %s/screenshots/%s\n", engine.dataDir().c_str(), shot.c_str());
    bench::benchName() = "bench_render";
    // With about 500 objects, a limit of 150 can be met only if many objects share a draw call or
    // are not drawn.
    bench::goal("500-object scene: draw calls, most in a frame", maxDraw, "", "<=", 150);
    // The software GL driver does its vertex work on this thread, inside the figure.
    bench::goal("500-object scene: renderer CPU per frame (GL driver included), median",
                bench::percentile(cpuMs, 0.5), "ms", "<=", 2);
    bench::figure("500-object scene: renderer scene walk, p99", bench::percentile(sceneMs, 0.99),
                  "ms");
    bench::figure("500-object scene: frame time, median", bench::percentile(frameMs, 0.5), "ms");
    return 0;
}
