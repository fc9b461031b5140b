"""tempulse/TriggerClockModel, importable by rostopic and rospy."""
import os as _os
import sys as _sys

_sys.path.insert(0, _os.path.dirname(_os.path.dirname(_os.path.dirname(_os.path.abspath(__file__)))))

import ros_volant_srv as _types  # noqa: E402

TriggerClockModel = _types.trigger_clock_model_class()
