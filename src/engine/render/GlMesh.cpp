/*
 * Keeps a mesh in GL buffers under one vertex array and points its per-instance attributes at a
 * caller's buffer. upload must come first, since it creates the vertex array and sets the index
 * count; bind then selects the instance data before a draw.
 */
#include "detail/GlMesh.h"

namespace tr::detail {

void GlMesh::upload(const MeshData& m) {
    // The GL names are made once; later uploads refill the same buffers.
    if (!vao_) {
        vao_ = makeVertexArray();
        vbo_ = makeBuffer();
        ibo_ = makeBuffer();
    }
    glBindVertexArray(vao_.get());
    glBindBuffer(GL_ARRAY_BUFFER, vbo_.get());
    glBufferData(GL_ARRAY_BUFFER, m.vertices.size() * sizeof(Vertex), m.vertices.data(),
                 GL_STATIC_DRAW);
    // The vertex array records this binding, so it must be bound already.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_.get());
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, m.indices.size() * sizeof(uint32_t), m.indices.data(),
                 GL_STATIC_DRAW);
    const GLsizei stride = sizeof(Vertex);
    glEnableVertexAttribArray(AttrPosition);
    glVertexAttribPointer(AttrPosition, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(Vertex, position)));
    glEnableVertexAttribArray(AttrNormal);
    glVertexAttribPointer(AttrNormal, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(Vertex, normal)));
    glEnableVertexAttribArray(AttrUv);
    glVertexAttribPointer(AttrUv, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(Vertex, uv)));
    glEnableVertexAttribArray(AttrColor);
    // GL_TRUE maps colour bytes 0..255 to 0..1.
    glVertexAttribPointer(AttrColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<void*>(offsetof(Vertex, color)));
    // Four vec4 slots carry one 4 by 4 matrix, advancing once per instance.
    for (GLuint i = 0; i < 4; ++i) {
        glEnableVertexAttribArray(AttrInstance + i);
        glVertexAttribDivisor(AttrInstance + i, 1);
    }
    glBindVertexArray(0);
    count_ = static_cast<GLsizei>(m.indices.size());
}

void GlMesh::bind(GLuint instanceBuffer, size_t byteOffset) const {
    glBindVertexArray(vao_.get());
    // Each pointer call below captures the buffer bound here. With byteOffset 192, column 2 starts
    // at 224.
    glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer);
    for (GLuint i = 0; i < 4; ++i)
        glVertexAttribPointer(AttrInstance + i, 4, GL_FLOAT, GL_FALSE, sizeof(float) * 16,
                              reinterpret_cast<void*>(byteOffset + sizeof(float) * 4 * i));
}

} // namespace tr::detail
