"""Location generator: builds the four location scenes, their terrain, road
meshes, materials and prop templates from the compact descriptions in
tools/levels/locations/. Python 3 standard library only; output is
deterministic (same description, same bytes)."""

import os as _os
import sys as _sys

# The shared scene writer lives in tools/genkit, beside tools/levels.
_tools = _os.path.dirname(_os.path.dirname(_os.path.dirname(_os.path.abspath(__file__))))
if _tools not in _sys.path:
    _sys.path.insert(0, _tools)
