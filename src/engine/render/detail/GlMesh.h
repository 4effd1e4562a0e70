#pragma once
// A mesh uploaded to GL: vertex and index buffers in one vertex array, with the
// per-instance placement matrix (attributes 4..7) read from a shared instance
// buffer that each draw points at.
#include <GLES3/gl3.h>

#include <cstddef>

#include "detail/GlHandle.h"
#include "engine/render/Mesh.h"

namespace tr::detail {

enum Attrib : GLuint {
    AttrPosition = 0,
    AttrNormal = 1,
    AttrUv = 2,
    AttrColor = 3,
    AttrInstance = 4
};

class GlMesh {
  public:
    void upload(const MeshData& m);
    // Binds the vertex array and points the instance attributes at `byteOffset`
    // of `instanceBuffer` (mat4 per instance).
    void bind(GLuint instanceBuffer, size_t byteOffset) const;
    GLsizei indexCount() const { return count_; }
    bool empty() const { return count_ == 0; }

  private:
    GlVertexArray vao_;
    GlBuffer vbo_, ibo_;
    GLsizei count_ = 0;
};

} // namespace tr::detail
