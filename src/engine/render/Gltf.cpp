/*
 * Flattens a glTF scene into one triangle mesh. loadGltfMesh() lets tinygltf parse the file;
 * addNode() then walks the node tree, multiplying transforms, and addPrimitive() reads vertices
 * and indices through AccessorReader and appends them to the common mesh. A false return at any
 * level stops the walk with the reason in the error string. A static object registers the loader
 * with MeshLibrary at start-up, which is how mesh names with these endings get here.
 */
#include "engine/render/Gltf.h"

#include "detail/AssetFile.h"

#include <functional>

// The loader's implementation lives in this file alone; we decode no images.
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <tiny_gltf.h>
#pragma GCC diagnostic pop

namespace tr {

namespace {
// The parser still calls an image loader; answering true without decoding lets the load go on.
bool skipImage(tinygltf::Image*, const int, std::string*, std::string*, int, int,
               const unsigned char*, int, void*) {
    return true;
}

// Reads element `i` of an accessor as up to 4 floats (normalised integers map to 0..1).
class AccessorReader {
  public:
    // Leaves acc_ null, and so ok() false, unless the whole range can be read. An absent attribute
    // arrives as index -1 and ends the same way. Sparse accessors are refused because get() and
    // index() read only the plain buffer view.
    AccessorReader(const tinygltf::Model& m, int index) {
        if (index < 0 || index >= static_cast<int>(m.accessors.size())) return;
        acc_ = &m.accessors[index];
        if (acc_->sparse.isSparse || acc_->bufferView < 0 ||
            acc_->bufferView >= static_cast<int>(m.bufferViews.size())) {
            acc_ = nullptr;
            return;
        }
        const auto& view = m.bufferViews[acc_->bufferView];
        if (view.buffer < 0 || view.buffer >= static_cast<int>(m.buffers.size())) {
            acc_ = nullptr;
            return;
        }
        const auto& buf = m.buffers[view.buffer].data;
        comps_ = tinygltf::GetNumComponentsInType(acc_->type);
        int csize = tinygltf::GetComponentSizeInBytes(acc_->componentType);
        if (comps_ <= 0 || csize <= 0) {
            acc_ = nullptr;
            return;
        }
        stride_ = acc_->ByteStride(view);
        // Without a usable stride the elements are taken as packed: three floats give 12 bytes.
        if (stride_ <= 0) stride_ = comps_ * csize;
        size_t start = view.byteOffset + acc_->byteOffset;
        // The last element needs only its own bytes, not a full stride: 10 float triples at stride
        // 32 from offset 12 need 12 + 9 * 32 + 12 = 312 bytes. A count of zero is handled apart
        // because count - 1 would wrap.
        size_t need = acc_->count == 0 ? 0 : start + (acc_->count - 1) * stride_ + comps_ * csize;
        if (need > buf.size() || view.byteOffset + view.byteLength > buf.size()) {
            acc_ = nullptr;
            return;
        }
        data_ = buf.data() + start;
    }
    bool ok() const { return acc_ != nullptr; }
    size_t count() const { return acc_ ? acc_->count : 0; }
    int components() const { return comps_; }

    // Components the accessor lacks keep their defaults, so an RGB colour gets alpha 1. There is
    // no range check: call it only when ok() is true and i is below count().
    Vec4 get(size_t i) const {
        Vec4 out(0, 0, 0, 1);
        const unsigned char* p = data_ + i * stride_;
        for (int c = 0; c < comps_ && c < 4; ++c)
            out[c] = component(p, c);
        return out;
    }
    // Reads a vertex index as an integer, since a float cannot hold every 32-bit value exactly.
    // The same preconditions as for get() apply.
    uint32_t index(size_t i) const {
        const unsigned char* p = data_ + i * stride_;
        switch (acc_->componentType) {
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return *p;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            return *reinterpret_cast<const uint16_t*>(p);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
            return *reinterpret_cast<const uint32_t*>(p);
        default:
            return 0;
        }
    }

  private:
    float component(const unsigned char* p, int c) const {
        bool norm = acc_->normalized;
        switch (acc_->componentType) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT:
            return reinterpret_cast<const float*>(p)[c];
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return norm ? p[c] / 255.0f : p[c];
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            uint16_t v = reinterpret_cast<const uint16_t*>(p)[c];
            return norm ? v / 65535.0f : v;
        }
        case TINYGLTF_COMPONENT_TYPE_BYTE: {
            int8_t v = reinterpret_cast<const int8_t*>(p)[c];
            // Signed values map to -1..1. The clamp is for -128, which would otherwise give
            // -1.008.
            return norm ? std::max(v / 127.0f, -1.0f) : v;
        }
        case TINYGLTF_COMPONENT_TYPE_SHORT: {
            int16_t v = reinterpret_cast<const int16_t*>(p)[c];
            return norm ? std::max(v / 32767.0f, -1.0f) : v;
        }
        default:
            return 0;
        }
    }

    const tinygltf::Accessor* acc_ = nullptr;
    const unsigned char* data_ = nullptr;
    int comps_ = 0;
    int stride_ = 0;
};

Mat4 nodeMatrix(const tinygltf::Node& n) {
    if (n.matrix.size() == 16) {
        Mat4 m;
        // glTF stores matrices column by column, as glm does: element 13 goes to m[3][1], the y
        // translation.
        for (int i = 0; i < 16; ++i)
            m[i / 4][i % 4] = static_cast<float>(n.matrix[i]);
        return m;
    }
    // Builds translation * rotation * scale, so a vertex is scaled first and moved last. A part
    // missing from the node counts as identity.
    Mat4 m(1);
    if (n.translation.size() == 3)
        m = glm::translate(m, Vec3(n.translation[0], n.translation[1], n.translation[2]));
    // glTF orders a quaternion x, y, z, w, while the constructor takes w first.
    if (n.rotation.size() == 4)
        m *= glm::mat4_cast(
            Quat(static_cast<float>(n.rotation[3]), static_cast<float>(n.rotation[0]),
                 static_cast<float>(n.rotation[1]), static_cast<float>(n.rotation[2])));
    if (n.scale.size() == 3) m = glm::scale(m, Vec3(n.scale[0], n.scale[1], n.scale[2]));
    return m;
}

bool addPrimitive(const tinygltf::Model& model, const tinygltf::Primitive& prim, const Mat4& xf,
                  MeshData& out, std::string& error) {
    // An unset mode counts as triangles, the glTF default. Other modes, strips and fans included,
    // are skipped with true so that the rest of the file still loads.
    if (prim.mode != -1 && prim.mode != TINYGLTF_MODE_TRIANGLES) return true; // lines, points
    auto attr = [&](const char* name) {
        auto it = prim.attributes.find(name);
        return it == prim.attributes.end() ? -1 : it->second;
    };
    AccessorReader pos(model, attr("POSITION"));
    if (!pos.ok()) {
        error = "a primitive has no readable POSITION data";
        return false;
    }
    AccessorReader nrm(model, attr("NORMAL")), uv(model, attr("TEXCOORD_0")),
        col(model, attr("COLOR_0"));
    Vec4 base(1);
    if (prim.material >= 0 && prim.material < static_cast<int>(model.materials.size())) {
        const auto& f = model.materials[prim.material].pbrMetallicRoughness.baseColorFactor;
        if (f.size() == 4) base = Vec4(f[0], f[1], f[2], f[3]);
    }
    // Built apart in the primitive's own space, with indices from 0; append() later shifts the
    // indices and applies the transform.
    MeshData part;
    part.vertices.resize(pos.count());
    for (size_t i = 0; i < pos.count(); ++i) {
        Vertex& v = part.vertices[i];
        v.position = Vec3(pos.get(i));
        // Optional attributes may be absent or shorter than the positions; vertices beyond their
        // end keep the default values.
        if (nrm.ok() && i < nrm.count()) v.normal = Vec3(nrm.get(i));
        if (uv.ok() && i < uv.count()) v.uv = Vec2(uv.get(i));
        // Material factor and vertex colour multiply: 0.5 and 0.5 give 0.25, packed as 64.
        Vec4 c = base;
        if (col.ok() && i < col.count()) c *= col.get(i);
        v.color = packColor(c);
    }
    if (prim.indices >= 0) {
        AccessorReader idx(model, prim.indices);
        if (!idx.ok()) {
            error = "a primitive's indices cannot be read";
            return false;
        }
        // Left-over indices that make no full triangle are dropped: 7 indices give 2 triangles.
        for (size_t i = 0; i + 2 < idx.count(); i += 3)
            for (int k = 0; k < 3; ++k) {
                uint32_t x = idx.index(i + k);
                // Must be checked before the normals pass below, which uses these indices to
                // access vertices directly.
                if (x >= part.vertices.size()) {
                    error = "a primitive's index is out of range";
                    return false;
                }
                part.indices.push_back(x);
            }
    } else {
        // Without indices, each three vertices in a row form a triangle.
        for (uint32_t i = 0; i + 2 < part.vertices.size(); i += 3)
            part.indices.insert(part.indices.end(), {i, i + 1, i + 2});
    }
    if (!nrm.ok()) {
        // No normals in the file: face normals accumulated per vertex.
        for (auto& v : part.vertices)
            v.normal = Vec3(0);
        for (size_t i = 0; i + 2 < part.indices.size(); i += 3) {
            Vertex &a = part.vertices[part.indices[i]], &b = part.vertices[part.indices[i + 1]],
                   &c = part.vertices[part.indices[i + 2]];
            // The cross product is twice the triangle's area long, so large faces weigh more in
            // the sum. append() brings the sums to unit length.
            Vec3 n = glm::cross(b.position - a.position, c.position - a.position);
            a.normal += n;
            b.normal += n;
            c.normal += n;
        }
    }
    out.append(part, xf);
    return true;
}

// Adds a node's mesh and then its children, passing the combined transform down. On failure `out`
// may already hold earlier primitives, so the caller must discard it.
bool addNode(const tinygltf::Model& model, int index, const Mat4& parent, MeshData& out,
             std::string& error, int depth) {
    // The depth limit also ends the recursion when child lists form a loop.
    if (index < 0 || index >= static_cast<int>(model.nodes.size()) || depth > 64) {
        error = "bad node reference";
        return false;
    }
    const auto& node = model.nodes[index];
    Mat4 xf = parent * nodeMatrix(node);
    if (node.mesh >= 0) {
        if (node.mesh >= static_cast<int>(model.meshes.size())) {
            error = "bad mesh reference";
            return false;
        }
        for (const auto& prim : model.meshes[node.mesh].primitives)
            if (!addPrimitive(model, prim, xf, out, error)) return false;
    }
    for (int child : node.children)
        if (!addNode(model, child, xf, out, error, depth + 1)) return false;
    return true;
}
} // namespace

bool loadGltfMesh(const std::string& path, MeshData& out, std::string& error) {
    out = MeshData{};
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(skipImage, nullptr);
    tinygltf::Model model;
    std::string err, warn;
    // The ending alone picks the binary or the text parser, and its case matters.
    bool binary = path.size() > 4 && path.compare(path.size() - 4, 4, ".glb") == 0;
    bool ok = binary ? loader.LoadBinaryFromFile(&model, &err, &warn, path)
                     : loader.LoadASCIIFromFile(&model, &err, &warn, path);
    if (!ok) {
        error = "cannot read glTF file " + path + (err.empty() ? "" : ": " + err);
        // Parser messages can end in line breaks, which would spoil the one-line error.
        while (!error.empty() && (error.back() == '\n' || error.back() == '\r'))
            error.pop_back();
        return false;
    }
    // The glTF frame mirrored in X: (x, y, z) -> (-x, y, z). append() sees the
    // negative determinant and restores the winding.
    Mat4 mirror = glm::scale(Mat4(1), Vec3(-1, 1, 1));
    // Collected in a local mesh, so that a failure half-way leaves `out` empty as promised.
    MeshData m;
    std::vector<int> roots;
    if (!model.scenes.empty()) {
        // A default scene that is unset (-1) or out of range falls back to the first one.
        int s =
            model.defaultScene >= 0 && model.defaultScene < static_cast<int>(model.scenes.size())
                ? model.defaultScene
                : 0;
        roots = model.scenes[s].nodes;
    } else {
        for (int i = 0; i < static_cast<int>(model.nodes.size()); ++i)
            roots.push_back(i);
    }
    for (int r : roots)
        if (!addNode(model, r, mirror, m, error, 0)) {
            error = path + ": " + error;
            return false;
        }
    // A file holding just lines, points or empty nodes parses well but counts as a failure here.
    if (m.indices.empty()) {
        error = path + ": no triangles";
        return false;
    }
    m.computeBounds();
    out = std::move(m);
    return true;
}

namespace {
// Mesh names ending in .gltf or .glb are our glTF files under the assets folder.
struct GltfSource {
    // Runs during static initialisation, before main(), so the two callbacks are in place by the
    // first mesh request.
    GltfSource() {
        MeshLibrary::addSource(
            [](const std::string& n) {
                auto ends = [&](const char* x) {
                    size_t k = std::char_traits<char>::length(x);
                    // The size test comes first because n.size() - k would wrap for a name shorter
                    // than the ending.
                    return n.size() >= k && n.compare(n.size() - k, k, x) == 0;
                };
                return ends(".gltf") || ends(".glb");
            },
            [](const std::string& n, MeshData& out, std::string& error) {
                return loadGltfMesh(detail::assetFile(n), out, error);
            });
    }
} gGltfSource;
} // namespace

} // namespace tr
