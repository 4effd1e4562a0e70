#!/usr/bin/env bash
# Installs what is missing, builds the sanitised debug tree and runs every test:
# the C++ format check, unit and scene tests (under a virtual display, so the
# windowed tests run too), the asset check, the generated-content check, the
# location and course checks and short fuzzing runs.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh"
"$here/scripts/check_format.sh"
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
export ALSOFT_DRIVERS=null SDL_AUDIODRIVER=dummy
cmake -S "$here" -B "$here/build/debug" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$here/build/debug" -j "$jobs"
"$here/build/debug/trailrig" --check-assets
python3 "$here/tools/check_generated.py"
cd "$here/build/debug"
if command -v xvfb-run >/dev/null; then
  xvfb-run -a -s "-screen 0 1280x720x24" ctest --output-on-failure -j "$jobs"
else
  echo "xvfb-run not found: windowed tests will skip"
  ctest --output-on-failure -j "$jobs"
fi
# The locations: content rules, then the autopilot drives every stage (one truck each).
python3 "$here/tools/levels/check_levels.py" static
python3 "$here/tools/levels/check_levels.py" drive --build "$here/build/debug" --jobs "$jobs"
# The obstacle courses: content rules, then the autopilot finishes every course.
python3 "$here/tools/courses/check_courses.py" static
python3 "$here/tools/courses/check_courses.py" drive --build "$here/build/debug" --jobs "$jobs"
if [ -x "$here/scripts/fuzz.sh" ]; then
  "$here/scripts/fuzz.sh" "${FUZZ_SECONDS:-30}"
fi
