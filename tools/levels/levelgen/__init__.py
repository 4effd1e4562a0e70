"""Location generator: builds the four location scenes, their terrain, road
meshes, materials and prop templates from the compact descriptions in
tools/levels/locations/. Python 3 standard library only; output is
deterministic (same description, same bytes)."""
