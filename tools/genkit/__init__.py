"""What every content generator shares: the scene-object writer (objects.py)
and the output that either writes files or checks them (output.py)."""
