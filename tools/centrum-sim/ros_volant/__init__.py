"""Service classes of the coordinating node (see ros_volant_srv.py)."""
