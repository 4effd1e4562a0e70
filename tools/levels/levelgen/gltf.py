"""Writes one triangle mesh as a self-contained glTF 2.0 file (JSON with the
buffer embedded as base64): positions, normals, texture coordinates, indices."""
import base64
import json
import math
import struct


def _normals(pos, idx):
    n = [[0.0, 0.0, 0.0] for _ in pos]
    for t in range(0, len(idx), 3):
        a, b, c = idx[t], idx[t + 1], idx[t + 2]
        ax, ay, az = pos[a]
        ux, uy, uz = pos[b][0] - ax, pos[b][1] - ay, pos[b][2] - az
        vx, vy, vz = pos[c][0] - ax, pos[c][1] - ay, pos[c][2] - az
        # Counter-clockwise seen from the front in glTF's right-handed frame.
        cx, cy, cz = uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx
        for k in (a, b, c):
            n[k][0] += cx
            n[k][1] += cy
            n[k][2] += cz
    out = []
    for x, y, z in n:
        l = math.sqrt(x * x + y * y + z * z) or 1.0
        out.append((x / l, y / l, z / l))
    return out


def mesh(pos, uv, idx, name="mesh"):
    """pos: list of (x, y, z) in the game's frame (X right, Y up, Z forward);
    uv: list of (u, v); idx: triangle list. glTF is right-handed with +Z
    forward and -X right, so X is negated on the way out; front faces are then
    counter-clockwise in glTF's frame, as it wants. Returns the file text."""
    gpos = [(round(-x, 3), round(y, 3), round(z, 3)) for x, y, z in pos]
    nrm = _normals(gpos, idx)
    nv = len(gpos)
    big = nv > 65535
    blob = bytearray()
    blob += b"".join(struct.pack("<3f", *p) for p in gpos)
    off_n = len(blob)
    blob += b"".join(struct.pack("<3f", *n) for n in nrm)
    off_uv = len(blob)
    blob += b"".join(struct.pack("<2f", round(u, 4), round(v, 4)) for u, v in uv)
    off_i = len(blob)
    blob += struct.pack("<%d%s" % (len(idx), "I" if big else "H"), *idx)
    while len(blob) % 4:
        blob += b"\0"
    mins = [min(p[k] for p in gpos) for k in range(3)]
    maxs = [max(p[k] for p in gpos) for k in range(3)]
    doc = {
        "asset": {"version": "2.0", "generator": "trailrig tools/levels"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"mesh": 0, "name": name}],
        "meshes": [{"name": name, "primitives": [{
            "attributes": {"POSITION": 0, "NORMAL": 1, "TEXCOORD_0": 2},
            "indices": 3, "mode": 4}]}],
        "buffers": [{"byteLength": len(blob),
                     "uri": "data:application/octet-stream;base64," +
                            base64.b64encode(bytes(blob)).decode("ascii")}],
        "bufferViews": [
            {"buffer": 0, "byteOffset": 0, "byteLength": off_n, "target": 34962},
            {"buffer": 0, "byteOffset": off_n, "byteLength": off_uv - off_n, "target": 34962},
            {"buffer": 0, "byteOffset": off_uv, "byteLength": off_i - off_uv, "target": 34962},
            {"buffer": 0, "byteOffset": off_i, "byteLength": len(idx) * (4 if big else 2),
             "target": 34963},
        ],
        "accessors": [
            {"bufferView": 0, "componentType": 5126, "count": nv, "type": "VEC3",
             "min": mins, "max": maxs},
            {"bufferView": 1, "componentType": 5126, "count": nv, "type": "VEC3"},
            {"bufferView": 2, "componentType": 5126, "count": nv, "type": "VEC2"},
            {"bufferView": 3, "componentType": 5125 if big else 5123, "count": len(idx),
             "type": "SCALAR"},
        ],
    }
    return json.dumps(doc, separators=(",", ":")) + "\n"
