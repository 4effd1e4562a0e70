#pragma once
// Internals of the physics layer: the Bullet objects behind colliders, bodies
// and the world. Only the physics library's own .cpp files include this;
// game code never does.
#include <btBulletDynamicsCommon.h>

#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>

#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/HeightField.h"
#include "engine/core/Math.h"
#include "engine/physics/PhysicsMaterial.h"

class btHeightfieldTerrainShape;

namespace tr {

class Component;
class Object;
class ColliderPart;
class BodyPart;
class WheelPart;
class PhysicsWorld;

namespace detail {

inline btVector3 bt(Vec3 v) { return btVector3(v.x, v.y, v.z); }
inline Vec3 fromBt(const btVector3& v) { return Vec3(float(v.x()), float(v.y()), float(v.z())); }
inline btQuaternion bt(Quat q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline Quat fromBt(const btQuaternion& q) {
    return glm::normalize(Quat(float(q.w()), float(q.x()), float(q.y()), float(q.z())));
}
inline btTransform bt(Vec3 p, Quat q) { return btTransform(bt(q), bt(p)); }

// What a collision object of ours stands for (its user index).
enum HostKind : int { HostNone = 0, HostStatic = 1, HostTrigger = 2, HostBody = 3 };

// Triangle mesh shared by every collider that names the same mesh.
struct MeshData {
    uint64_t id = 0;             // unique in the process: caches of its triangles name it by this
    std::vector<float> vertices; // x, y, z per vertex
    std::vector<int> indices;    // three per triangle
    std::unique_ptr<btTriangleIndexVertexArray> arrays;
    std::unique_ptr<btBvhTriangleMeshShape> shape;
    // Smooths contacts across inner edges. Only contacts read it, so it may
    // still be coming from a worker when the mesh is first used: the first
    // contact with the mesh takes it (takeEdges) and gives it to the shape.
    mutable std::shared_ptr<btTriangleInfoMap> edges;
    mutable std::shared_future<std::shared_ptr<btTriangleInfoMap>> edgesComing;
    void takeEdges() const;
    MeshData() = default;
    MeshData(const MeshData&) = delete;
    ~MeshData() {
        if (edgesComing.valid()) edgesComing.wait(); // the worker reads the tree
    }
};

// A collider's shape, in world-scaled units, and where it sits on its object.
struct ShapeDesc {
    enum Kind { None, Box, Sphere, Capsule, Mesh, Terrain } kind = None;
    Vec3 halfExtents{0.5f};
    float radius = 0.5f;
    float cylinder = 1; // capsule: length between the cap centres
    int axis = 1;       // capsule: 0 x, 1 y, 2 z
    Vec3 offset{0};     // shape origin in the object's frame (scaled)
    Vec3 meshScale{1};
    std::shared_ptr<const MeshData> mesh;
    std::shared_ptr<const HeightField> terrain;
    float volume() const;
};

struct BodyData;

struct ColliderData {
    Component* component = nullptr; // the collider, as a component
    ColliderPart* owner = nullptr;  // the same collider, as the world asks it
    Object* sceneObject() const;    // its object (a component never changes object)
    uint32_t serial = 0;
    bool registered = false; // live and known to the world
    bool pending = false;    // waits for (re)building at the next sync
    ShapeDesc desc;
    // Terrain: smooths contacts across inner edges; only contacts read it, so
    // the first contact with the terrain takes it when it is still coming
    // (takeEdges), and each step takes it once it is ready.
    std::shared_ptr<const btTriangleInfoMap> edges;
    std::shared_future<std::shared_ptr<const btTriangleInfoMap>> edgesComing; // still being built
    void takeEdges(bool wait);
    std::unique_ptr<btCollisionShape> shape;
    std::unique_ptr<btCollisionObject> object; // own host: static collider or trigger
    BodyData* body = nullptr;                  // host body (compound child or riding trigger)
    int childIndex = -1;
    btTransform local; // shape frame relative to the host body's object frame
    uint64_t seenVersion = 0;
    int layer = 0;
    // Rises with every arrival, so the world's list stays sorted by it and a
    // removal needs no renumbering of the colliders after it.
    uint64_t listIndex = 0;
    bool watched = false; // a static host whose object the world watches for moves
};

struct BodyData {
    Component* component = nullptr; // the rigid body, as a component
    BodyPart* owner = nullptr;      // the same body, as the world asks it
    Object* sceneObject() const;    // its object (a component never changes object)
    bool registered = false;
    bool dirty = true; // shape or mass properties need rebuilding
    std::unique_ptr<btCompoundShape> compound;
    std::unique_ptr<btRigidBody> body;
    std::vector<ColliderData*> children; // parallel to the compound's children
    std::vector<ColliderData*> triggers;
    std::vector<WheelPart*> wheels;
    uint32_t layers = 0; // layers of its colliders
    Vec3 com{0};         // centre of mass in the object's frame (scaled)
    Vec3 comLocal{0};    // same in the object's local units
    Vec3 invInertia{0};  // body axes
    float invMass = 0;
    Vec3 prevPos{0}, currPos{0};
    Quat prevRot{1, 0, 0, 0}, currRot{1, 0, 0, 0};
    uint64_t writtenVersion = 0;
    Vec3 force{0}, torque{0};             // accumulated for the next step, world axes
    Vec3 velocity{0}, angularVelocity{0}; // kept while no Bullet body exists
    Vec3 impactVelocity{0}, impactAngular{0};
    bool kinematicBuilt = false;
};

// Pose of a body's object frame from the Bullet body (origin at the centre of mass).
void objectPose(const BodyData& b, Vec3& pos, Quat& rot);

// Mesh files of {"vertices": [...], "triangles": [...]} (MeshCollider.cpp): the
// plain form our generators write, read straight (false when the text is not
// that form), and the JSON reader for anything else, with its errors. For the
// plain form both give the same numbers, bit for bit.
bool readPlainMesh(const std::string& text, std::vector<Vec3>& v, std::vector<uint32_t>& idx);
bool readJsonMeshText(const std::string& text, const std::string& file, std::vector<Vec3>& v,
                      std::vector<uint32_t>& idx, std::string& error);

// Inner-edge data of height-field shapes (TerrainCollider.cpp). Without it a
// rim or hull skimming the ground is thrown by the raw normals at the edges
// between the grid's triangles.
//
// buildGridEdges fills `out` as Bullet's generic builder does (same keys,
// angles, convex and normal flags) for every triangle of `shape` (Y up,
// nx × nz samples) with a neighbour across an edge, but takes the neighbours
// from the grid instead of searching each triangle's box. False, with `out`
// untouched, when a triangle is not on the grid as expected.
// `threads` 0 chooses by the grid's size and the machine (tests name one).
bool buildGridEdges(const btHeightfieldTerrainShape& shape, int nx, int nz, btTriangleInfoMap& out,
                    int threads = 0);
// The shape's scaling of `field` under an object of world scale `scale`: metres
// per sample along X and Z, and along Y. Early edge builds and the world's
// shape must agree on it exactly, since the edge data is found by it.
inline btVector3 terrainScaling(const HeightField& field, Vec3 scale) {
    Vec3 s = glm::abs(scale);
    return btVector3(field.spacingX() * s.x, s.y, field.spacingZ() * s.z);
}
// The height-field shape of `field` at `scaling` (metres per sample along X
// and Z, and along Y), as the world uses it.
std::unique_ptr<btHeightfieldTerrainShape> makeTerrainShape(const HeightField& field,
                                                            btVector3 scaling);
// The edge data of `field` at `scaling`: kept for the last few grids, since
// the game reloads one location for every stage and retry; else built on a
// worker thread while the world builds the rest (the caller hands it to the
// shape before the next step).
std::shared_future<std::shared_ptr<const btTriangleInfoMap>>
terrainEdges(const std::shared_ptr<const HeightField>& field, btVector3 scaling);

} // namespace detail
} // namespace tr
