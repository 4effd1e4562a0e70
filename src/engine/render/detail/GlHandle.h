#pragma once
// RAII owners of GL object names. Each frees its name when it goes, so it must
// go while the GL context is current (the renderer drops them all before the
// window lets go of the context). Movable, not copyable.
#include <GLES3/gl3.h>

#include <utility>

namespace tr::detail {

template <void (*Free)(GLuint)> class GlName {
  public:
    GlName() = default;
    explicit GlName(GLuint n) : name_(n) {}
    ~GlName() { reset(); }
    GlName(GlName&& o) noexcept : name_(std::exchange(o.name_, 0)) {}
    GlName& operator=(GlName&& o) noexcept {
        if (this != &o) {
            reset();
            name_ = std::exchange(o.name_, 0);
        }
        return *this;
    }
    GlName(const GlName&) = delete;
    GlName& operator=(const GlName&) = delete;

    GLuint get() const { return name_; }
    explicit operator bool() const { return name_ != 0; }
    void reset() {
        if (name_) Free(name_);
        name_ = 0;
    }

  private:
    GLuint name_ = 0;
};

inline void glFreeBuffer(GLuint n) { glDeleteBuffers(1, &n); }
inline void glFreeVertexArray(GLuint n) { glDeleteVertexArrays(1, &n); }
inline void glFreeTexture(GLuint n) { glDeleteTextures(1, &n); }
inline void glFreeFramebuffer(GLuint n) { glDeleteFramebuffers(1, &n); }
inline void glFreeRenderbuffer(GLuint n) { glDeleteRenderbuffers(1, &n); }
inline void glFreeSampler(GLuint n) { glDeleteSamplers(1, &n); }
inline void glFreeProgram(GLuint n) { glDeleteProgram(n); }
inline void glFreeShader(GLuint n) { glDeleteShader(n); }

using GlBuffer = GlName<glFreeBuffer>;
using GlVertexArray = GlName<glFreeVertexArray>;
using GlTexture = GlName<glFreeTexture>;
using GlFramebuffer = GlName<glFreeFramebuffer>;
using GlRenderbuffer = GlName<glFreeRenderbuffer>;
using GlSampler = GlName<glFreeSampler>;
using GlProgramName = GlName<glFreeProgram>;
using GlShaderName = GlName<glFreeShader>;

// A new name from one of GL's glGen* calls, owned.
template <class Owner> Owner makeName(void (*gen)(GLsizei, GLuint*)) {
    GLuint n = 0;
    gen(1, &n);
    return Owner(n);
}
inline GlBuffer makeBuffer() { return makeName<GlBuffer>(glGenBuffers); }
inline GlVertexArray makeVertexArray() { return makeName<GlVertexArray>(glGenVertexArrays); }
inline GlTexture makeTexture() { return makeName<GlTexture>(glGenTextures); }
inline GlFramebuffer makeFramebuffer() { return makeName<GlFramebuffer>(glGenFramebuffers); }
inline GlSampler makeSampler() { return makeName<GlSampler>(glGenSamplers); }
inline GlRenderbuffer makeRenderbuffer() { return makeName<GlRenderbuffer>(glGenRenderbuffers); }

} // namespace tr::detail
