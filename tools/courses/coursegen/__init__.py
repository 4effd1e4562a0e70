"""The obstacle-course generator's parts: geometry helpers (geom), the track
builder (build), the five settings (looks), prop templates and meshes (props),
textures (textures) and one description -> one scene (scene)."""
