/*
 * Turns a RenderFrame into OpenGL ES 3.0 draws, either into the bound framebuffer or into a pixel
 * array. init builds the shader programs, samplers and vertex arrays, and the drawing entry points
 * draw nothing until it has set ready_. draw uploads the instance matrices, runs opaque meshes,
 * sky, shadows, transparent meshes and particles in that order, then lays overlay and developer
 * text on top. Effects and overlay share one quad index buffer that grows on demand. Meshes go to
 * GL when first drawn and are kept across frames until sweep or shutdown drops them.
 */
#include "detail/RendererGl.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_easy_font.h>
#pragma GCC diagnostic pop

// Sections: shader sources, set-up, meshes, sky, mesh passes, effects, overlay,
// developer text, frame, offscreen frame.

namespace tr::detail {

namespace {

// ---- shader sources --------------------------------------------------------------------------
// Colours are display values; lighting works on their squares (close to linear
// light) and the result goes back through the square root.
const char* kMeshVs = R"(#version 300 es
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aColor;
layout(location = 4) in vec4 aM0;
layout(location = 5) in vec4 aM1;
layout(location = 6) in vec4 aM2;
layout(location = 7) in vec4 aM3;
uniform mat4 uViewProj;
out vec3 vWorld;
out vec3 vNormal;
out vec2 vUv;
out vec4 vColor;
void main() {
    mat4 m = mat4(aM0, aM1, aM2, aM3);
    vec4 w = m * vec4(aPos, 1.0);
    // Normals of a rotated and scaled placement, without a matrix inverse.
    vec3 s2 = vec3(dot(aM0.xyz, aM0.xyz), dot(aM1.xyz, aM1.xyz), dot(aM2.xyz, aM2.xyz));
    vNormal = mat3(m) * (aNormal / max(s2, vec3(1e-12)));
    vWorld = w.xyz;
    vUv = aUv;
    vColor = aColor;
    gl_Position = uViewProj * w;
}
)";

// uLightDir points the way the light travels, hence the minus signs. Back faces turn their normal
// round, which matters for transparent meshes, as those are drawn without culling. Unlit materials
// leave early, so neither light nor fog touches them. The fog share f is eased by f * (2 - f):
// halfway through the fog range, 0.5 becomes 0.75.
const char* kMeshFs = R"(#version 300 es
precision highp float;
in vec3 vWorld;
in vec3 vNormal;
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTex;
uniform vec4 uColor;
uniform vec3 uEmissive;
uniform float uUnlit;
uniform vec3 uLightDir;
uniform vec3 uLightColor;
uniform vec3 uSkyAmbient;
uniform vec3 uGroundAmbient;
uniform vec3 uCamPos;
uniform vec3 uFogColor;
uniform vec2 uFog;
out vec4 oColor;
void main() {
    vec4 base = uColor * vColor * texture(uTex, vUv);
    if (uUnlit > 0.5) {
        oColor = vec4(min(base.rgb + uEmissive, vec3(1.0)), base.a);
        return;
    }
    vec3 n = normalize(vNormal);
    if (!gl_FrontFacing) n = -n;
    vec3 albedo = base.rgb * base.rgb;
    float ndl = max(dot(n, -uLightDir), 0.0);
    vec3 ambient = mix(uGroundAmbient, uSkyAmbient, n.y * 0.5 + 0.5);
    vec3 toEye = normalize(uCamPos - vWorld);
    vec3 h = normalize(toEye - uLightDir);
    float shine = pow(max(dot(n, h), 0.0), 32.0) * 0.12 * step(0.0, ndl);
    vec3 c = albedo * (ambient + uLightColor * ndl) + uLightColor * shine + uEmissive * uEmissive;
    float f = clamp((length(vWorld - uCamPos) - uFog.x) * uFog.y, 0.0, 1.0);
    c = mix(c, uFogColor * uFogColor, f * (2.0 - f));
    oColor = vec4(sqrt(c), base.a);
}
)";

// The corners come from gl_VertexID alone: 0, 1 and 2 give (-1,-1), (3,-1) and (-1,3), a triangle
// that covers the whole clip square. vDir is the far-plane point seen from the camera; z = w = 1
// puts the sky at depth 1.
const char* kSkyVs = R"(#version 300 es
uniform mat4 uInvViewProj;
uniform vec3 uCamPos;
out vec3 vDir;
void main() {
    // One triangle over the whole screen.
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
    vec4 w = uInvViewProj * vec4(p, 1.0, 1.0);
    vDir = w.xyz / w.w - uCamPos;
    gl_Position = vec4(p, 1.0, 1.0);
}
)";

// Exponents below 1 make the colour leave the horizon quickly: at d.y = 0.1 the mix is already
// about 0.28 towards uTop. The power of 900 makes a small bright disc and the power of 12 a wide
// glow around it; both are cut off just below the horizon.
const char* kSkyFs = R"(#version 300 es
precision highp float;
in vec3 vDir;
uniform vec3 uTop;
uniform vec3 uHorizon;
uniform vec3 uGround;
uniform vec3 uLightDir;
uniform vec3 uLightColor;
out vec4 oColor;
void main() {
    vec3 d = normalize(vDir);
    vec3 c = d.y >= 0.0 ? mix(uHorizon, uTop, pow(d.y, 0.55)) : mix(uHorizon, uGround, pow(-d.y, 0.35));
    float s = max(dot(d, -uLightDir), 0.0);
    c += uLightColor * (0.9 * pow(s, 900.0) + 0.25 * pow(s, 12.0)) * step(-0.02, d.y);
    oColor = vec4(min(c, vec3(1.0)), 1.0);
}
)";

// Positions are already in world space, so there is no placement matrix here, unlike the mesh
// shader.
const char* kEffectVs = R"(#version 300 es
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform mat4 uViewProj;
out vec2 vUv;
out vec4 vColor;
out vec3 vWorld;
void main() {
    vUv = aUv;
    vColor = aColor;
    vWorld = aPos;
    gl_Position = uViewProj * vec4(aPos, 1.0);
}
)";

// uFogToColor is 0 for shadows and 1 for the rest. With an eased fog share of 0.75 a shadow keeps
// a quarter of its alpha, while a particle keeps its alpha and moves three quarters of the way to
// the fog colour.
const char* kEffectFs = R"(#version 300 es
precision highp float;
in vec2 vUv;
in vec4 vColor;
in vec3 vWorld;
uniform sampler2D uTex;
uniform vec3 uCamPos;
uniform vec3 uFogColor;
uniform vec2 uFog;
uniform float uFogToColor;
out vec4 oColor;
void main() {
    vec4 c = vColor * texture(uTex, vUv);
    float f = clamp((length(vWorld - uCamPos) - uFog.x) * uFog.y, 0.0, 1.0);
    f = f * (2.0 - f);
    // Shadows fade out in fog; particles take the fog's colour.
    c.rgb = mix(c.rgb, uFogColor, f * uFogToColor);
    c.a *= mix(1.0 - f, 1.0, uFogToColor);
    oColor = c;
}
)";

// Maps overlay units to clip space with y turned over: on a screen 600 high, y = 0 becomes 1 (top)
// and y = 600 becomes -1 (bottom).
const char* kOverlayVs = R"(#version 300 es
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform vec2 uScreen;
out vec2 vUv;
out vec4 vColor;
void main() {
    vUv = aUv;
    vColor = aColor;
    gl_Position = vec4(aPos.x / uScreen.x * 2.0 - 1.0, 1.0 - aPos.y / uScreen.y * 2.0, 0.0, 1.0);
}
)";

const char* kOverlayFs = R"(#version 300 es
precision mediump float;
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTex;
out vec4 oColor;
void main() { oColor = vColor * texture(uTex, vUv); }
)";

// Gives the shaders the start distance and one over the fog's length. Start 10 and end 50 give
// (10, 0.025), so a point 30 away gets a share of 0.5. An empty or reversed range gets a factor of
// 0, which means no fog and avoids the division by zero.
Vec2 fogParams(const ViewParams& v) {
    if (v.fogEnd <= v.fogStart) return {1e30f, 0};
    return {v.fogStart, 1.0f / (v.fogEnd - v.fogStart)};
}

void setVec3(GLint loc, Vec3 v) { glUniform3f(loc, v.x, v.y, v.z); }

} // namespace

// ---- set-up
// ----------------------------------------------------------------------------------------
bool RendererGl::init(std::string& error) {
    // Building stops at the first program that fails. The error then carries that program's
    // message, and init returns before it creates the samplers and buffers or sets ready_.
    std::string e;
    if (!mesh_.build(kMeshVs, kMeshFs, e) || !sky_.build(kSkyVs, kSkyFs, e) ||
        !effect_.build(kEffectVs, kEffectFs, e) || !overlay_.build(kOverlayVs, kOverlayFs, e)) {
        error = "shader: " + e;
        return false;
    }
    // Locations are matched to the struct's fields by position, so a new uniform must go into the
    // same place in both. The same holds for the three lists below.
    mu_ = {
        mesh_.uniform("uViewProj"),   mesh_.uniform("uTex"),        mesh_.uniform("uColor"),
        mesh_.uniform("uEmissive"),   mesh_.uniform("uUnlit"),      mesh_.uniform("uLightDir"),
        mesh_.uniform("uLightColor"), mesh_.uniform("uSkyAmbient"), mesh_.uniform("uGroundAmbient"),
        mesh_.uniform("uCamPos"),     mesh_.uniform("uFogColor"),   mesh_.uniform("uFog")};
    su_ = {sky_.uniform("uInvViewProj"), sky_.uniform("uCamPos"), sky_.uniform("uTop"),
           sky_.uniform("uHorizon"),     sky_.uniform("uGround"), sky_.uniform("uLightDir"),
           sky_.uniform("uLightColor")};
    eu_ = {effect_.uniform("uViewProj"), effect_.uniform("uTex"), effect_.uniform("uCamPos"),
           effect_.uniform("uFogColor"), effect_.uniform("uFog"), effect_.uniform("uFogToColor")};
    ou_ = {overlay_.uniform("uScreen"), overlay_.uniform("uTex")};

    textures_.init();
    // A bound sampler overrides the texture's own settings. This one repeats and reads mipmaps, so
    // a texture drawn through it needs a complete mip chain; GL treats it as incomplete otherwise.
    worldSampler_ = makeSampler();
    glSamplerParameteri(worldSampler_.get(), GL_TEXTURE_WRAP_S, GL_REPEAT);
    glSamplerParameteri(worldSampler_.get(), GL_TEXTURE_WRAP_T, GL_REPEAT);
    glSamplerParameteri(worldSampler_.get(), GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glSamplerParameteri(worldSampler_.get(), GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Clamped and without mipmaps. Effects use it too, so the edge of a sprite does not bleed in
    // from the opposite side.
    uiSampler_ = makeSampler();
    glSamplerParameteri(uiSampler_.get(), GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(uiSampler_.get(), GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(uiSampler_.get(), GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(uiSampler_.get(), GL_TEXTURE_MAG_FILTER, GL_LINEAR);

    instanceBuffer_ = makeBuffer();
    quadIbo_ = makeBuffer();
    // Has no attributes, because the sky's vertex shader makes its own corners.
    skyVao_ = makeVertexArray();

    effectVao_ = makeVertexArray();
    effectVbo_ = makeBuffer();
    // The vertex array must be bound first: it records the attribute pointers and the index buffer
    // binding. The pointers in turn take the buffer bound to GL_ARRAY_BUFFER at the time of the
    // call, so effectVbo_ has to be bound before them.
    glBindVertexArray(effectVao_.get());
    glBindBuffer(GL_ARRAY_BUFFER, effectVbo_.get());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quadIbo_.get());
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(EffectVertex),
                          reinterpret_cast<void*>(offsetof(EffectVertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(EffectVertex),
                          reinterpret_cast<void*>(offsetof(EffectVertex, uv)));
    // GL_TRUE scales the colour bytes from 0..255 to 0..1, so the shader sees 128 as about 0.5.
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(EffectVertex),
                          reinterpret_cast<void*>(offsetof(EffectVertex, color)));

    overlayVao_ = makeVertexArray();
    overlayVbo_ = makeBuffer();
    glBindVertexArray(overlayVao_.get());
    glBindBuffer(GL_ARRAY_BUFFER, overlayVbo_.get());
    // The same index buffer as for the effects. It has no contents yet; ensureQuadIndices fills it
    // once for both vertex arrays.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quadIbo_.get());
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(OverlayVertex),
                          reinterpret_cast<void*>(offsetof(OverlayVertex, pos)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(OverlayVertex),
                          reinterpret_cast<void*>(offsetof(OverlayVertex, uv)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(OverlayVertex),
                          reinterpret_cast<void*>(offsetof(OverlayVertex, color)));
    // Unbound so that a later index buffer binding cannot change the overlay's vertex array.
    glBindVertexArray(0);

    GLint rb = 0, tex = 0, vp[2] = {0, 0};
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &rb);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &tex);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, vp);
    // The smallest limit counts, since an offscreen frame has to fit both the renderbuffers and
    // the viewport. Limits of 16384, 8192 and 16384 x 16384 give 8192. drawToPixels checks its
    // size against this.
    maxRenderSize_ = std::max(1, std::min({rb, tex, vp[0], vp[1]}));
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples_);
    ready_ = true;
    return true;
}

void RendererGl::shutdown() {
    meshes_.clear();
    textures_.clear();
    mesh_ = GlProgram();
    sky_ = GlProgram();
    effect_ = GlProgram();
    overlay_ = GlProgram();
    worldSampler_.reset();
    uiSampler_.reset();
    instanceBuffer_.reset();
    effectVao_.reset();
    overlayVao_.reset();
    skyVao_.reset();
    effectVbo_.reset();
    overlayVbo_.reset();
    quadIbo_.reset();
    // Must go back to zero together with the buffer. After another init, ensureQuadIndices would
    // otherwise take the new, empty index buffer for a filled one and skip the upload.
    quadIndexQuads_ = 0;
    instanceCapacity_ = 0;
    ready_ = false;
}

// ---- meshes
// -----------------------------------------------------------------------------------------
void RendererGl::sweep() {
    // meshFor marks an entry when it is drawn, and entries whose mark meshUse_ no longer keeps are
    // erased here. erase returns the next iterator, so the loop has no step of its own.
    for (auto it = meshes_.begin(); it != meshes_.end();)
        it = meshUse_.keeps(it->second.used) ? std::next(it) : meshes_.erase(it);
    textures_.sweep();
}

const GlMesh& RendererGl::meshFor(const MeshDraw& d) {
    // The map is keyed by the mesh's address, and looking up an unknown mesh creates its entry.
    // The version catches both changed contents and another mesh that now lives at the same
    // address; either leads to a new upload. d.mesh must not be null, which drawMeshes checks
    // before it calls.
    UploadedMesh& u = meshes_[d.mesh];
    meshUse_.mark(u.used);
    if (u.gpu.empty() || u.version != d.meshVersion) {
        u.gpu.upload(*d.mesh);
        u.version = d.meshVersion;
    }
    return u.gpu;
}

// ---- sky
// --------------------------------------------------------------------------------------------
void RendererGl::drawSky(const RenderFrame& f, DrawStats& s) {
    // The inverse takes screen corners back into the world, so viewProj must be invertible.
    sky_.use();
    Mat4 inv = glm::inverse(f.view.viewProj);
    glUniformMatrix4fv(su_.invViewProj, 1, GL_FALSE, &inv[0][0]);
    setVec3(su_.camPos, f.view.position);
    setVec3(su_.top, f.view.skyTop);
    setVec3(su_.horizon, f.view.skyHorizon);
    setVec3(su_.ground, f.view.ground);
    setVec3(su_.lightDir, f.light.direction);
    setVec3(su_.lightColor, f.light.color);
    // Drawn after the opaque things at the far plane: only pixels they left
    // empty are shaded.
    glEnable(GL_DEPTH_TEST);
    // The sky's depth equals the cleared depth of 1, so GL_LESS would reject it everywhere.
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    // The screen triangle winds the other way from the world's front faces.
    glDisable(GL_CULL_FACE);
    glBindVertexArray(skyVao_.get());
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // drawMeshes and drawEffects leave culling and depth writes on in the same way, so one pass
    // does not hand its special state to the next.
    glEnable(GL_CULL_FACE);
    glDepthMask(GL_TRUE);
    ++s.drawCalls;
    s.triangles += 1;
}

// ---- mesh passes
// ------------------------------------------------------------------------------------
void RendererGl::drawMeshes(const RenderFrame& f, const std::vector<MeshDraw>& list,
                            bool transparent, DrawStats& s) {
    // Draws in list order without sorting. Runs of one material save uniform changes, and blended
    // meshes come out right only if the list goes from far to near.
    if (list.empty()) return;
    mesh_.use();
    glUniformMatrix4fv(mu_.viewProj, 1, GL_FALSE, &f.view.viewProj[0][0]);
    setVec3(mu_.lightDir, f.light.direction);
    setVec3(mu_.lightColor, f.light.color);
    setVec3(mu_.skyAmb, f.light.skyAmbient);
    setVec3(mu_.groundAmb, f.light.groundAmbient);
    setVec3(mu_.camPos, f.view.position);
    setVec3(mu_.fogColor, f.view.fogColor);
    Vec2 fog = fogParams(f.view);
    glUniform2f(mu_.fog, fog.x, fog.y);
    glUniform1i(mu_.tex, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindSampler(0, worldSampler_.get());
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // Transparent surfaces are still hidden by opaque ones but write no depth, so one does not
    // blot out another drawn after it. Culling is off so that their far sides show through.
    if (transparent) {
        glEnable(GL_BLEND);
        // The alpha channel collects coverage instead of being scaled twice: alpha 0.5 drawn over
        // 1 gives 0.5 + 1 * 0.5 = 1.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
    } else {
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
        glEnable(GL_CULL_FACE);
    }
    // Materials are compared by address, so two equal ones at different addresses merely set their
    // uniforms again. The texture is tracked separately because different materials may share one.
    const Material* last = nullptr;
    GLuint lastTex = ~0u;
    for (const MeshDraw& d : list) {
        // A static batch's CPU copy goes once GL holds it.
        if (!d.mesh || d.instanceCount == 0) continue;
        // Without indices on the CPU side the draw can go ahead only if GL holds this same
        // version; otherwise meshFor would upload an empty mesh.
        if (d.mesh->indices.empty() && !holds(d.mesh, d.meshVersion)) continue;
        if (d.material != last) {
            const Material& m = *d.material;
            glUniform4f(mu_.color, m.color.r, m.color.g, m.color.b, m.color.a);
            setVec3(mu_.emissive, m.emissive);
            glUniform1f(mu_.unlit, m.unlit ? 1.0f : 0.0f);
            GLuint tex = textures_.get(m.texture).tex.get();
            if (tex != lastTex) {
                glBindTexture(GL_TEXTURE_2D, tex);
                lastTex = tex;
            }
            last = d.material;
        }
        const GlMesh& g = meshFor(d);
        // This GL version has no draw call with a first-instance argument, so the matrix
        // attributes start at a byte offset instead: firstInstance 3 begins 3 * 64 = 192 bytes
        // into the buffer. draw must have filled the instance buffer before.
        g.bind(instanceBuffer_.get(), static_cast<size_t>(d.firstInstance) * sizeof(Mat4));
        glDrawElementsInstanced(GL_TRIANGLES, g.indexCount(), GL_UNSIGNED_INT, nullptr,
                                static_cast<GLsizei>(d.instanceCount));
        ++s.drawCalls;
        // A mesh of 36 indices drawn 10 times counts as 120 triangles.
        s.triangles += g.indexCount() / 3 * static_cast<int>(d.instanceCount);
    }
    glBindVertexArray(0);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
}

void RendererGl::ensureQuadIndices(size_t quads) {
    if (quads <= quadIndexQuads_) return;
    // Grows at least twofold so that slowly rising counts do not upload each time. With 1024 quads
    // held, a request for 1500 makes room for 2048 and one for 5000 makes room for 5000.
    size_t n = std::max(quads, std::max<size_t>(1024, quadIndexQuads_ * 2));
    std::vector<uint32_t> idx(n * 6);
    for (size_t q = 0; q < n; ++q) {
        uint32_t b = static_cast<uint32_t>(q * 4);
        uint32_t* p = &idx[q * 6];
        // Two triangles around the diagonal from corner 0 to corner 2: quad 2 starts at vertex 8
        // and gets 8, 9, 10, 8, 10, 11. A quad's four vertices must therefore go round its
        // outline.
        p[0] = b, p[1] = b + 1, p[2] = b + 2, p[3] = b, p[4] = b + 2, p[5] = b + 3;
    }
    // The index buffer is bound through the vertex arrays that use it.
    glBindVertexArray(effectVao_.get());
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, idx.size() * sizeof(uint32_t), idx.data(),
                 GL_STATIC_DRAW);
    // Leaves no vertex array bound, so callers bind their own after this call, as drawEffects and
    // drawOverlay do.
    glBindVertexArray(0);
    quadIndexQuads_ = n;
}

// ---- effects
// ----------------------------------------------------------------------------------------
void RendererGl::drawEffects(const RenderFrame& f, const std::vector<EffectVertex>& v,
                             GLuint texture, bool additive, DrawStats& s) {
    // Vertices past the last full group of four are ignored: 10 vertices draw 2 quads and upload
    // 8.
    if (v.size() < 4) return;
    size_t quads = v.size() / 4;
    ensureQuadIndices(quads);
    effect_.use();
    glUniformMatrix4fv(eu_.viewProj, 1, GL_FALSE, &f.view.viewProj[0][0]);
    setVec3(eu_.camPos, f.view.position);
    setVec3(eu_.fogColor, f.view.fogColor);
    Vec2 fog = fogParams(f.view);
    glUniform2f(eu_.fog, fog.x, fog.y);
    // The shadow pass is recognised by the address of its list, here and at the polygon offset
    // below. A copy of f.shadows would be drawn as particles.
    glUniform1f(eu_.fogToColor, &v == &f.shadows ? 0.0f : 1.0f);
    glUniform1i(eu_.tex, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindSampler(0, uiSampler_.get());
    glEnable(GL_DEPTH_TEST);
    // The soft quads test depth but do not write it; their see-through edges would otherwise cut
    // holes into quads drawn later.
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    // Additive blending adds light whatever the order: 0.4 at alpha 0.5 over 0.3 gives 0.5. Both
    // modes keep the target's alpha as it was, through the GL_ZERO, GL_ONE pair.
    if (additive)
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
    else
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    // Shadows lie on the ground: pull them towards the eye so they win the depth test.
    if (&v == &f.shadows) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(-2.0f, -4.0f);
    }
    glBindVertexArray(effectVao_.get());
    glBindBuffer(GL_ARRAY_BUFFER, effectVbo_.get());
    // Replacing the whole storage lets GL finish earlier draws from the old contents. The effect
    // passes of a frame go through this one buffer in turn.
    glBufferData(GL_ARRAY_BUFFER, quads * 4 * sizeof(EffectVertex), v.data(), GL_STREAM_DRAW);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(quads * 6), GL_UNSIGNED_INT, nullptr);
    ++s.drawCalls;
    s.triangles += static_cast<int>(quads * 2);
    // Off again for the particle passes; turning it off when it was not on does no harm.
    glDisable(GL_POLYGON_OFFSET_FILL);
    glBindVertexArray(0);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
}

// ---- overlay
// ----------------------------------------------------------------------------------------
void RendererGl::flushOverlay(std::vector<OverlayVertex>& verts, GLuint tex, DrawStats& s) {
    // Expects drawOverlay to have bound the program, vertex array and vertex buffer. The empty
    // check also covers the first call, when the caller's current texture is still a placeholder
    // that must not be bound.
    if (verts.empty()) return;
    size_t quads = verts.size() / 4;
    glBindTexture(GL_TEXTURE_2D, tex);
    glBufferData(GL_ARRAY_BUFFER, verts.size() * sizeof(OverlayVertex), verts.data(),
                 GL_STREAM_DRAW);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(quads * 6), GL_UNSIGNED_INT, nullptr);
    ++s.drawCalls;
    s.triangles += static_cast<int>(quads * 2);
    verts.clear();
}

void RendererGl::drawOverlay(const DrawList& list, int pixelW, int pixelH, int screenW, int screenH,
                             DrawStats& s) {
    // Quads are drawn strictly in list order, since later ones lie on top. Neighbours with the
    // same texture and clip are gathered into one draw, and a change of either one ends the run.
    const auto& quads = list.quads();
    if (quads.empty()) return;
    // No run can be longer than the whole list, so the index buffer is grown once here and not
    // between flushes.
    ensureQuadIndices(quads.size());
    overlay_.use();
    glUniform2f(ou_.screen, static_cast<float>(screenW), static_cast<float>(screenH));
    glUniform1i(ou_.tex, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindSampler(0, uiSampler_.get());
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glBindVertexArray(overlayVao_.get());
    glBindBuffer(GL_ARRAY_BUFFER, overlayVbo_.get());

    // Clips are given in screen units but GL's scissor wants framebuffer pixels: 1920 pixels for
    // 960 units give a factor of 2. Neither screen size may be zero.
    float sx = static_cast<float>(pixelW) / screenW, sy = static_cast<float>(pixelH) / screenH;
    auto& verts = overlayScratch_;
    verts.clear();
    GLuint curTex = ~0u;
    // Matches no clip a quad can have, as those are either all zero or have a positive width. The
    // first quad drawn thus sets up its clip.
    Vec4 curClip(-1);
    bool scissor = false;
    const std::string* lastKey = nullptr;
    GLuint lastKeyTex = 0;
    for (const DrawQuad& q : quads) {
        // Quads without area or opacity add nothing. A negative size passes and mirrors the quad,
        // which still shows because culling is off.
        if (q.size.x == 0 || q.size.y == 0 || q.color.a <= 0) continue;
        // Runs of quads share a texture (the glyphs of a text): look it up once.
        if (!lastKey || *lastKey != q.texture) {
            lastKey = &q.texture;
            lastKeyTex = textures_.get(q.texture, false).tex.get();
        }
        GLuint tex = lastKeyTex;
        // A width of zero or less means no clipping. Such clips all become zero here, so leftover
        // values in them do not split a run.
        Vec4 clip = q.clip.z > 0 ? q.clip : Vec4(0);
        if (tex != curTex || clip != curClip) {
            // The waiting vertices belong to the old texture and scissor box, so they must be
            // drawn before either changes.
            flushOverlay(verts, curTex, s);
            curTex = tex;
            if (clip != curClip) {
                curClip = clip;
                if (clip.z > 0) {
                    if (!scissor) glEnable(GL_SCISSOR_TEST);
                    scissor = true;
                    // GL's scissor box counts from the bottom-left corner.
                    int x0 = static_cast<int>(std::floor(clip.x * sx));
                    // With a screen 600 high, a clip at y 100 of height 200 and a factor of 2, the
                    // box starts (600 - 100 - 200) * 2 = 600 pixels from the bottom.
                    int y0 = static_cast<int>(std::floor((screenH - clip.y - clip.w) * sy));
                    int w = static_cast<int>(std::ceil(clip.z * sx));
                    int h = static_cast<int>(std::ceil(clip.w * sy));
                    // GL rejects negative sizes; a clip without height becomes an empty box that
                    // hides its quads.
                    glScissor(x0, y0, std::max(0, w), std::max(0, h));
                } else if (scissor) {
                    glDisable(GL_SCISSOR_TEST);
                    scissor = false;
                }
            }
        }
        // q.pivot is a share of the size, so (0.5, 0.5) turns the quad about its centre.
        Vec2 pivot = q.pos + q.size * q.pivot;
        // Round the outline from the first corner, in the order ensureQuadIndices expects; the
        // texture corners below follow the same order.
        Vec2 corners[4] = {
            q.pos, {q.pos.x + q.size.x, q.pos.y}, q.pos + q.size, {q.pos.x, q.pos.y + q.size.y}};
        Vec2 uvs[4] = {{q.uv.x, q.uv.y}, {q.uv.z, q.uv.y}, {q.uv.z, q.uv.w}, {q.uv.x, q.uv.w}};
        if (q.rotation != 0) {
            // Counter-clockwise on a screen whose y grows downward.
            float a = glm::radians(q.rotation), c = std::cos(a), sn = std::sin(a);
            // At 90 degrees c is 0 and sn is 1, so an offset of (1, 0) becomes (0, -1), which is
            // straight up on the screen.
            for (Vec2& p : corners) {
                Vec2 d = p - pivot;
                p = pivot + Vec2(c * d.x + sn * d.y, -sn * d.x + c * d.y);
            }
        }
        uint32_t col = packColor(q.color);
        for (int i = 0; i < 4; ++i)
            verts.push_back({corners[i], uvs[i], col});
    }
    // Draws the last run, which no later change of texture or clip would end.
    flushOverlay(verts, curTex, s);
    // A further drawOverlay call starts by assuming the scissor is off, so leaving it on would cut
    // off the developer text.
    if (scissor) glDisable(GL_SCISSOR_TEST);
    glBindVertexArray(0);
    glDepthMask(GL_TRUE);
}

// ---- developer text
// ---------------------------------------------------------------------------------
void RendererGl::drawDeveloperText(const std::vector<std::string>& lines, int pixelW, int pixelH,
                                   int screenW, int screenH, DrawStats& s) {
    // The text becomes plain quads in a DrawList of its own, so drawOverlay does the actual
    // drawing and scaling.
    DrawList dl;
    const float scale = 2, left = 10, top = 40;
    float width = 0;
    for (auto& l : lines)
        width =
            std::max(width, static_cast<float>(stb_easy_font_width(const_cast<char*>(l.c_str()))));
    DrawQuad bg;
    bg.pos = {left - 6, top - 6};
    // Three lines give a backdrop 3 * 12 * 2 + 8 = 80 units high, matching the step of 24 units
    // per line below.
    bg.size = {width * scale + 12, lines.size() * 12 * scale + 8};
    bg.color = {0, 0, 0, 0.55f};
    dl.add(bg);
    // Reused for each line. At 64 bytes a quad it holds 1024 quads, and stb_easy_font stops when
    // it is full, so a longer line loses its end.
    std::vector<char> buf(64 * 1024);
    float y = top;
    for (auto& l : lines) {
        int n = stb_easy_font_print(0, 0, const_cast<char*>(l.c_str()), nullptr, buf.data(),
                                    static_cast<int>(buf.size()));
        // Four vertices of 16 bytes (x, y, z, colour) per quad.
        for (int qi = 0; qi < n; ++qi) {
            const float* v = reinterpret_cast<const float*>(buf.data() + qi * 64);
            DrawQuad q;
            // v[0] and v[1] are the first vertex's x and y. At four floats a vertex, v[8] and v[9]
            // belong to the third, the opposite corner.
            q.pos = {left + v[0] * scale, y + v[1] * scale};
            q.size = {(v[8] - v[0]) * scale, (v[9] - v[1]) * scale};
            q.color = {1, 1, 0.85f, 1};
            dl.add(q);
        }
        y += 12 * scale;
    }
    drawOverlay(dl, pixelW, pixelH, screenW, screenH, s);
}

// ---- frame
// ------------------------------------------------------------------------------------------
void RendererGl::warmUp() {
    // Draws one tiny frame through both mesh passes, the sky, both particle passes and the
    // overlay, so GL meets these combinations before a real frame does. It clears and draws into
    // whatever framebuffer is bound.
    if (!ready_) return;
    textures_.addWarmUp();
    MeshData tri;
    tri.vertices = {{{-1, -1, 5}, {0, 0, -1}, {0, 0}, 0xffffffffu},
                    {{0, 1, 5}, {0, 0, -1}, {0.5f, 1}, 0xffffffffu},
                    {{1, -1, 5}, {0, 0, -1}, {1, 0}, 0xffffffffu}};
    tri.indices = {0, 1, 2};
    tri.id = nextMeshId();
    tri.computeBounds();
    RenderFrame f;
    f.hasCamera = true;
    f.view.proj = glm::perspective(glm::radians(60.0f), 1.0f, 0.1f, 100.0f);
    f.view.viewProj = f.view.proj;
    f.view.sky = true;
    f.view.fogStart = 10;
    f.view.fogEnd = 50;
    f.instances.push_back(Mat4(1));
    // Sized up front because the frame's draws keep pointers to these elements; growing the vector
    // later would leave them dangling.
    std::vector<Material> looks(6);
    looks[0].texture = GlTextureCache::kWarmWorld;
    looks[2].unlit = true;
    looks[3].emissive = Vec3(1);
    looks[4].transparent = true;
    looks[4].color.a = 0.5f;
    looks[5] = looks[4];
    looks[5].texture = GlTextureCache::kWarmWorld;
    for (size_t i = 0; i < looks.size(); ++i)
        (looks[i].transparent ? f.transparent : f.opaque)
            .push_back({&tri, tri.id, &looks[i], 0, 1});
    EffectVertex quad[4] = {{{-1, -1, 5}, {0, 0}, 0x80ffffffu},
                            {{1, -1, 5}, {1, 0}, 0x80ffffffu},
                            {{1, 1, 5}, {1, 1}, 0x80ffffffu},
                            {{-1, 1, 5}, {0, 1}, 0x80ffffffu}};
    // Not the shadow pass: warmed up here, the software driver draws every
    // later frame's shadows about 2 ms slower (bench_render), for the 3-6 ms
    // it would save the first load.
    f.particles.assign(quad, quad + 4);
    f.particlesAdditive.assign(quad, quad + 4);
    DrawList overlay;
    // Each texture is queued once without and once with a clip, so the scissor is switched on and
    // off as well.
    for (const char* tex : {"", GlTextureCache::kWarmOverlay, GlTextureCache::kWarmGlyphs}) {
        DrawQuad q;
        q.size = Vec2(4);
        q.texture = tex;
        overlay.add(q);
        q.clip = Vec4(0, 0, 2, 2);
        overlay.add(q);
    }
    f.overlay = &overlay;
    draw(f, 8, 8, 8, 8);
    // The triangle is a local whose address is the key in the mesh cache, so its entry must go
    // before that address can be used again.
    forgetMesh(&tri);
    textures_.removeWarmUp();
}

DrawStats RendererGl::draw(const RenderFrame& f, int pixelW, int pixelH, int screenW, int screenH) {
    DrawStats s;
    if (!ready_) return s;
    glViewport(0, 0, pixelW, pixelH);
    // glClear obeys the scissor box and the depth and colour masks, so these are reset before it.
    // The viewport does not limit the clear.
    glDisable(GL_SCISSOR_TEST);
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);
    glEnable(GL_CULL_FACE);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    Vec3 cc = f.view.clearColor;
    glClearColor(cc.r, cc.g, cc.b, 1);
    glClearDepthf(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    if (f.hasCamera) {
        if (!f.instances.empty()) {
            size_t bytes = f.instances.size() * sizeof(Mat4);
            glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer_.get());
            if (bytes > instanceCapacity_) {
                // One 64-byte matrix more than a capacity of 6400 bytes doubles it to 12800. Both
                // mesh passes read from this single upload through their firstInstance.
                instanceCapacity_ = std::max(bytes, instanceCapacity_ * 2);
                glBufferData(GL_ARRAY_BUFFER, instanceCapacity_, nullptr, GL_STREAM_DRAW);
            } else {
                glBufferData(GL_ARRAY_BUFFER, instanceCapacity_, nullptr, GL_STREAM_DRAW); // orphan
            }
            glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, f.instances.data());
        }
        // The order matters. The sky fills the pixels opaque meshes left at depth 1; drawn after
        // the transparent ones, which write no depth, it would paint over them. Shadows come
        // before transparent meshes so that they darken the ground behind those.
        drawMeshes(f, f.opaque, false, s);
        if (f.view.sky) drawSky(f, s);
        drawEffects(f, f.shadows, textures_.softDisc(), false, s);
        drawMeshes(f, f.transparent, true, s);
        drawEffects(f, f.particles, textures_.softDisc(), false, s);
        drawEffects(f, f.particlesAdditive, textures_.softDisc(), true, s);
    }
    // Overlay and developer text do not depend on a camera, so they also appear over an otherwise
    // empty frame.
    if (f.overlay) drawOverlay(*f.overlay, pixelW, pixelH, screenW, screenH, s);
    if (!f.developerText.empty())
        drawDeveloperText(f.developerText, pixelW, pixelH, screenW, screenH, s);
    // A sampler left on unit 0 would override the texture settings of other code that draws with
    // this context.
    glBindSampler(0, 0);
    return s;
}

// ---- offscreen frame
// --------------------------------------------------------------------------------
bool RendererGl::drawToPixels(const RenderFrame& f, int w, int h, int screenW, int screenH,
                              std::vector<uint8_t>& rgba, std::string& error) {
    if (!ready_) {
        error = "no GL context";
        return false;
    }
    if (w <= 0 || h <= 0 || w > maxRenderSize_ || h > maxRenderSize_) {
        error = "size " + std::to_string(w) + "x" + std::to_string(h) +
                " is beyond this GL's limit of " + std::to_string(maxRenderSize_);
        return false;
    }
    GLint prevFbo = 0;
    // The bound framebuffer need not be 0, so it is remembered and put back on both ways out
    // below.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &prevFbo);
    int samples = std::min(4, maxSamples_);
    GlFramebuffer msFbo = makeFramebuffer(), fbo = makeFramebuffer();
    GlRenderbuffer msColor = makeRenderbuffer(), msDepth = makeRenderbuffer(),
                   color = makeRenderbuffer();
    glBindRenderbuffer(GL_RENDERBUFFER, color.get());
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo.get());
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color.get());
    // Draw multisampled (smooth edges), then resolve into the plain buffer.
    glBindRenderbuffer(GL_RENDERBUFFER, msColor.get());
    // Colour and depth must have the same sample count, or the framebuffer is incomplete.
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, msDepth.get());
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, msFbo.get());
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msColor.get());
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, msDepth.get());
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(prevFbo));
        error =
            "offscreen buffer of " + std::to_string(w) + "x" + std::to_string(h) + " is not usable";
        return false;
    }
    // The overlay is still laid out in screenW by screenH units and scaled to the picture's w by h
    // pixels.
    draw(f, w, h, screenW, screenH);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, msFbo.get());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo.get());
    // glReadPixels cannot read a multisampled framebuffer, so this copy resolves the samples
    // first. Both rectangles and both colour formats have to match for that.
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo.get());
    // The cast comes first so that the product is worked out in size_t: 30000 x 30000 x 4 would
    // overflow an int.
    rgba.resize(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL returns the bottom row first, so rgba starts with the lowest line of the picture.
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(prevFbo));
    // Screenshots are opaque whatever the blending left in the alpha channel.
    for (size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = 255;
    return true;
}

} // namespace tr::detail
