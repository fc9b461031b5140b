"""ros_volant/Centrum* service classes, importable by rosservice and rospy."""
import os as _os
import sys as _sys

_sys.path.insert(0, _os.path.dirname(_os.path.dirname(_os.path.dirname(_os.path.abspath(__file__)))))

import ros_volant_srv as _types  # noqa: E402

for _name in _types.SERVICES:
    _srv = _types.service_type(_name)
    globals()[_name] = _srv
    globals()[_name + "Request"] = _srv._request_class
    globals()[_name + "Response"] = _srv._response_class
