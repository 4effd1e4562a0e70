#pragma once
// A linked GLSL ES 3.00 program with its uniform locations looked up once.
#include <GLES3/gl3.h>

#include <map>
#include <string>

#include "detail/GlHandle.h"

namespace tr::detail {

class GlProgram {
  public:
    // Compiles and links; false with `error` holding the driver's log.
    bool build(const char* vertexSource, const char* fragmentSource, std::string& error);
    GLuint id() const { return program_.get(); }
    void use() const { glUseProgram(program_.get()); }
    // -1 when the program has no such (active) uniform.
    GLint uniform(const char* name);

  private:
    GlProgramName program_;
    std::map<std::string, GLint> uniforms_;
};

} // namespace tr::detail
