"""Message classes of the trigger device (see ros_volant_srv.py)."""
