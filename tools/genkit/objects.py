"""Scene and template objects as the loader reads them (see src/engine/core/Loader.h).

Keys come out in one fixed order (name, tag, layer, active, template, position,
rotation, scale, overrides, components, children), so every generator writes the
same shape and small changes give small diffs."""


def rnd(v, nd=4):
    """A float rounded for files: no -0.0, at most `nd` decimals."""
    r = round(float(v), nd)
    return 0.0 if r == 0 else r


def _vec(v, nd):
    return [rnd(x, nd) for x in v] if nd is not None else list(v)


def obj(name, pos=None, rot=None, scale=None, comps=None, children=None, tag=None,
        layer=None, active=None, template=None, overrides=None, nd=4):
    """One object. Vectors are rounded to `nd` decimals (None: written as given)."""
    o = {"name": name}
    if tag is not None:
        o["tag"] = tag
    if layer is not None:
        o["layer"] = layer
    if active is not None:
        o["active"] = active
    if template is not None:
        o["template"] = template
    if pos is not None:
        o["position"] = _vec(pos, nd)
    if rot is not None:
        o["rotation"] = _vec(rot, nd)
    if scale is not None:
        o["scale"] = _vec(scale, nd)
    if overrides:
        o["overrides"] = overrides
    if comps:
        o["components"] = comps
    if children:
        o["children"] = children
    return o


def comp(type_, **fields):
    c = {"type": type_}
    c.update(fields)
    return c


def template(name, colliders, children, layer="Props", components=None):
    """A template file: its root carries the colliders, then any other components."""
    return {"root": {"name": name, "layer": layer,
                     "components": list(colliders) + (components or []), "children": children}}


def mesh_part(name, mesh, material, pos=None, rot=None, scale=None, static=True, extra=None):
    """A visible piece: one mesh renderer (static ones batch by material), no collider."""
    comps = [comp("MeshRenderer", mesh=mesh, material=material, static=static)] + (extra or [])
    return obj(name, pos=pos or None, rot=rot or None, scale=scale or None, comps=comps, nd=None)


def _centred(c, center):
    if center:
        c["center"] = list(center)
    return c


def box(size, center=None, **fields):
    return _centred(comp("BoxCollider", size=list(size), **fields), center)


def sphere(r, center=None, **fields):
    return _centred(comp("SphereCollider", radius=r, **fields), center)


def capsule(r, h, center=None, **fields):
    return _centred(comp("CapsuleCollider", radius=r, height=h, **fields), center)
