/*
 * Compiles and links a vertex and fragment shader pair, then looks up uniform locations by name
 * through a cache. A build replaces the held program only after linking succeeds, so a failed one
 * leaves the previous program and its cached locations in use.
 */
#include "detail/GlProgram.h"

#include <vector>

namespace tr::detail {

namespace {
std::string infoLog(GLuint obj, bool program) {
    GLint len = 0;
    program ? glGetProgramiv(obj, GL_INFO_LOG_LENGTH, &len)
            : glGetShaderiv(obj, GL_INFO_LOG_LENGTH, &len);
    // At least one zero byte is kept, so an empty log still yields a valid empty string.
    std::vector<char> buf(len > 1 ? len : 1, '\0');
    if (len > 1)
        program ? glGetProgramInfoLog(obj, len, nullptr, buf.data())
                : glGetShaderInfoLog(obj, len, nullptr, buf.data());
    return buf.data();
}

GlShaderName compile(GLenum type, const char* src, std::string& error) {
    GlShaderName s(glCreateShader(type));
    glShaderSource(s.get(), 1, &src, nullptr);
    glCompileShader(s.get());
    GLint ok = 0;
    glGetShaderiv(s.get(), GL_COMPILE_STATUS, &ok);
    if (!ok) {
        error = std::string(type == GL_VERTEX_SHADER ? "vertex" : "fragment") +
                " shader: " + infoLog(s.get(), false);
        return GlShaderName();
    }
    return s;
}
} // namespace

bool GlProgram::build(const char* vs, const char* fs, std::string& error) {
    GlShaderName v = compile(GL_VERTEX_SHADER, vs, error);
    if (!v) return false;
    GlShaderName f = compile(GL_FRAGMENT_SHADER, fs, error);
    if (!f) return false;
    GlProgramName p(glCreateProgram());
    glAttachShader(p.get(), v.get());
    glAttachShader(p.get(), f.get());
    glLinkProgram(p.get());
    GLint ok = 0;
    glGetProgramiv(p.get(), GL_LINK_STATUS, &ok);
    if (!ok) {
        error = "link: " + infoLog(p.get(), true);
        return false;
    }
    program_ = std::move(p);
    // Locations belong to one linked program, so the old ones must not outlive it.
    uniforms_.clear();
    return true;
}

GLint GlProgram::uniform(const char* name) {
    auto it = uniforms_.find(name);
    if (it != uniforms_.end()) return it->second;
    GLint loc = glGetUniformLocation(program_.get(), name);
    // A name the program lacks is cached too, as -1, which glUniform calls silently ignore.
    uniforms_.emplace(name, loc);
    return loc;
}

} // namespace tr::detail
