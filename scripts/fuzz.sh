#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and UndefinedBehaviorSanitizer)
# in build/fuzz and runs each for SECONDS, default 30. Exits non-zero when a target
# crashes, hangs, leaks or runs out of memory; the failing input is left in
# build/fuzz/artifacts/<target>/.
#   usage: scripts/fuzz.sh [SECONDS] [TARGET...]     (targets: fuzz/*.cpp names)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
shift || true
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for f in "$here"/fuzz/*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
"$here/scripts/deps.sh"

out="$here/build/fuzz"
# TRAILRIG_FUZZ instruments the whole core for coverage, not only the targets' own files.
cmake -S "$here" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRAILRIG_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$out" -j "$(nproc)" --target "${targets[@]}"

# Seed inputs, written afresh each run from the layouts the game reads.
seeds="$out/seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
python3 - "$seeds" "$here/assets" <<'PY'
import os, struct, sys, zlib
root = sys.argv[1]
def put(target, name, data):
    os.makedirs(os.path.join(root, target), exist_ok=True)
    with open(os.path.join(root, target, name), "wb") as f:
        f.write(data)
def s(t):
    b = t.encode()
    n, out = len(b), b""
    while True:
        byte, n = n & 0x7F, n >> 7
        out += bytes([byte | (0x80 if n else 0)])
        if not n:
            return out + b
i32 = lambda v: struct.pack("<i", v)
header = lambda root: b"\x00" + i32(root) + i32(-1) + i32(1) + i32(0)
lib = lambda i, name: b"\x0c" + i32(i) + s(name)
cls = lambda i, l: b"\x05" + i32(i) + s("DATA+PlayerSave") + i32(1) + s("lastLvlN") + b"\x07\x08" + i32(l)
arr = lambda i, v: b"\x0f" + i32(i) + i32(len(v)) + b"\x08" + b"".join(i32(x) for x in v)
name = "Trailrig, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null"
t = "fuzz_save_reader"
put(t, "usual", header(1) + lib(2, name) + cls(1, 2) + b"\x09" + i32(3) + arr(3, [2, 0, 1, 0]) + b"\x0b")
put(t, "null-array", header(1) + lib(2, name) + cls(1, 2) + b"\x0a\x0b")
put(t, "other-build", header(7) + lib(5, "Game.Scripts") + arr(9, [4, 2]) + cls(7, 5) + b"\x09" + i32(9) + b"\x0b")
put(t, "records",
    header(1) + lib(2, "L")
    + b"\x05" + i32(1) + s("Outer") + i32(4) + s("n") + s("s") + s("objs") + s("grid")
    + b"\x00\x01\x05\x07\x09\x08" + i32(2) + struct.pack("<q", -5)
    + b"\x06" + i32(10) + s("hi") + b"\x10" + i32(11) + i32(5) + b"\x0d\x02"
    + b"\x01" + i32(12) + i32(1) + struct.pack("<q", 7) + b"\x0a\x0a\x0a"
    + b"\x08\x08" + i32(42) + b"\x09" + i32(10) + b"\x09" + i32(13)
    + b"\x07" + i32(13) + b"\x02" + i32(2) + i32(2) + i32(3) + b"\x00\x08" + b"".join(i32(x) for x in range(6))
    + b"\x03" + i32(20) + s("U") + i32(1) + s("c") + i32(2) + b"\x0e" + i32(1)
    + b"\x0b")
def prefs(entries):
    body = b"TRPF\x01" + struct.pack("<I", len(entries))
    for key, kind, value in sorted(entries):
        k = key.encode()
        body += bytes([kind]) + struct.pack("<H", len(k)) + k
        body += struct.pack("<i", value) if kind == 1 else struct.pack("<f", value)
    return body + struct.pack("<I", zlib.crc32(body) & 0xFFFFFFFF)
t = "fuzz_prefs_reader"
put(t, "empty", prefs([]))
put(t, "body", prefs([("optSteerRate", 1, 2), ("lvlTimeN03", 2, 41.25)])[:-4])
put(t, "options", prefs([("optSteerRate", 1, 2), ("optSteerReturn", 1, 2), ("optControlType", 1, 0),
                         ("lvlTimeN03", 2, 41.25), ("timeL3", 2, 12.5), ("lastLvl", 1, 4)]))
def ghost(kind, car, wheels, samples, checkpoints):
    run_time = (samples - 1) * 0.04
    body = b"TRGH" + bytes([1, kind, wheels, 0]) + struct.pack("<f", run_time)
    body += bytes([len(car)]) + car.encode()
    for w in range(wheels):
        body += struct.pack("<7f", 0.3 * (w % 2), 0.1, 0.4 - 0.8 * (w // 2), 1, 0, 0, 0)
        body += struct.pack("<2f", 0.2, 0.001)
    body += struct.pack("<H", len(checkpoints))
    for i, t in checkpoints:
        body += struct.pack("<if", i, t)
    body += struct.pack("<I", samples)
    for i in range(samples):
        for mm in (i * 3, 500, i * 600):
            body += struct.pack("<i", mm)[:3]
        body += (0 | (16383 << 2) | (16383 << 17) | (16383 << 32)).to_bytes(6, "little")
        body += b"".join(struct.pack("<hbb", 240, i % 50 - 25, 40) for _ in range(wheels))
    return body + struct.pack("<I", zlib.crc32(body) & 0xFFFFFFFF)
t = "fuzz_ghost_reader"
put(t, "stage", ghost(1, "RW1_1-5", 4, 12, [(1, 0.1), (2, 0.3)]))
put(t, "course", ghost(2, "CourseCar", 4, 6, [(3, 0.15)]))
put(t, "six-wheels", ghost(1, "DEF", 6, 3, []))
t = "fuzz_scene_loader"
put(t, "probe", open(os.path.join(sys.argv[2], "scenes", "core_probe.json"), "rb").read())
put(t, "templates", b"""{"objects": [
 {"name": "Rig", "tag": "Player", "layer": "Ground", "active": true, "position": [1, 2, 3],
  "rotation": [0, 90, 0], "scale": [1, 1, 1], "template": "F/1",
  "overrides": {"Arm#Probe": {"label": "over", "spin": 5}},
  "children": [{"name": "Kid", "components": [{"type": "Probe", "label": "k", "watch": "Rig/Arm"}]}]},
 {"name": "Barrel", "template": "Props/Barrel"}]}
---
{"root": {"name": "T", "components": [{"type": "Probe", "label": "t", "watch": "T/Arm"}],
 "children": [{"name": "Arm", "components": [{"type": "Probe"}]}, {"template": "F/2"}]}}
---
{"root": {"name": "U", "layer": 3, "children": [{"template": "F/3"}, {"template": "F/3"}]}}
---
{"root": {"name": "V", "comment": "leaf", "template": "Cars/DEF"}}
""")
put(t, "self", b'{"objects": [{"template": "F/1"}]}\n---\n{"root": {"name": "S", "children": [{"template": "F/1"}]}}')
t = "fuzz_mesh_reader"
import json
road = json.load(open(os.path.join(sys.argv[2], "terrain", "harbour_road_collision.json")))
tris = [i for k in range(0, len(road["triangles"]), 3) for i in road["triangles"][k:k + 3]
        if max(road["triangles"][k:k + 3]) < 12][:60]
put(t, "road", json.dumps({"vertices": road["vertices"][:36], "triangles": tris}, separators=(",", ":")).encode())
put(t, "small", b'{"vertices": [0, 0, 0, 1.5, -0, 2e3, -3.25, 1e-7, 7], "triangles": [0, 1, 2]}')
put(t, "keys-turned", b'{ "triangles" : [ 2 , 1 , 0 ] , "vertices" : [ 0.1 , 0 , 0 , 1 , 0 , 0 , 0 , 0 , 1 ] }')
t = "fuzz_script_runner"
put(t, "commands", b"""# every command once
waitframes 2
call Probe.add 5
call Button/Probe.setLabel "two words"
waitfield Button/Probe label "two words" 1
tap Button
down Button
up Button
key a down
press escape
key a up
tilt 0.4
wait 0.2
dump Probe
dump Hidden
screenshot shot.png 2
guidump
guiwait Start 0.1
advert wait closed 0.1
call Probe.loadScene core_probe_next
waitscene core_probe_next 2
dump Other
quit
""")
put(t, "errors", b"waitfield Probe total 99 0.1\n")
put(t, "unknown", b"call Probe.nosuch\nfly away\n")
PY

status=0
for t in "${targets[@]}"; do
  corpus="$out/corpus/$t"
  artifacts="$out/artifacts/$t/"
  mkdir -p "$corpus" "$artifacts" "$seeds/$t"
  # Inputs as large as the files each reader meets: a save file may be 64 KiB.
  case "$t" in
    fuzz_save_reader) maxlen=65536 ;;
    fuzz_scene_loader) maxlen=16384 ;;
    *) maxlen=4096 ;;
  esac
  echo "== $t: ${seconds}s"
  if ! "$out/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256 \
      -max_len="$maxlen" -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus" "$seeds/$t" \
      >"$out/$t.log" 2>&1; then
    echo "$t FAILED; see $out/$t.log and $artifacts"
    tail -n 40 "$out/$t.log"
    status=1
  else
    grep -E "stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)" "$out/$t.log" || true
    grep -E "DONE +cov" "$out/$t.log" | tail -n 1 || true
  fi
done
exit $status
