"""Message and service classes of the coordinating node's six services.

The md5sums identify the coordinating node's own service definitions and
cannot be derived from the field lists below, so the generated classes are
patched with the fixed values. Field names the camera side never sees are
our own.
"""
import genpy.dynamic
import sensor_msgs.msg

PACKAGE = "ros_volant"

# name: (md5sum, request fields, response fields)
SERVICES = {
    "CentrumGetVersion": (
        "ea6caee1d037bfdd56d347874728af92",
        "",
        "string version\n",
    ),
    "CentrumRegisterNewCamera": (
        "88242a4ad31613260300efb324b9632d",
        "string ros_name\nstring camera_info_json\nstring node_name\nstring host_name\nstring reserved\n",
        "int32 port\n",
    ),
    "CentrumGetAndClearCommands": (
        "985d7cf54f69017ead1d908de2cb6bf6",
        "string ros_name\n",
        "string commands_json\n",
    ),
    "CentrumSetImage": (
        "6aaa9c13a8bfe9ee858a749b7b7bafc7",
        "string ros_name\nuint32 word0\nuint32 word1\nsensor_msgs/Image image\n",
        "",
    ),
    "CentrumLogMessage": (
        "2a20c1ce9ffdb7968add0314dfa7c273",
        "string ros_name\nfloat32 time\nstring message\n",
        "",
    ),
    "CentrumGetListenAddress": (
        "ae41a8ae42807a8c01a54571aa9c1ff4",
        "",
        "string address_json\n",
    ),
}

TRIGGER_CLOCK_MODEL_TYPE = "tempulse/TriggerClockModel"
TRIGGER_CLOCK_MODEL_DEFINITION = (
    "float64 gain        # T = gain*C + offset\n"
    "float64 offset      # T: time in seconds, C: count on tempulse hardware\n"
)

_SEPARATOR = "=" * 80 + "\n"


def _with_dependencies(fields):
    """Appends the definitions of the message types the fields use."""
    if "sensor_msgs/Image" not in fields:
        return fields
    return fields + _SEPARATOR + "MSG: sensor_msgs/Image\n" + sensor_msgs.msg.Image._full_text


def _message_class(type_name, fields, md5sum):
    cls = genpy.dynamic.generate_dynamic(type_name, _with_dependencies(fields))[type_name]
    cls._md5sum = md5sum
    return cls


class _ServiceType:
    """What rospy.Service needs of a service definition."""

    def __init__(self, name, md5sum, request_class, response_class):
        self._type = f"{PACKAGE}/{name}"
        self._md5sum = md5sum
        self._request_class = request_class
        self._response_class = response_class


def service_type(name, response_fields=None):
    """The service class `name`; `response_fields` swaps in another answer
    layout under the same md5sum (to send malformed answers)."""
    md5sum, request_fields, default_response = SERVICES[name]
    request = _message_class(f"{PACKAGE}/{name}Request", request_fields, md5sum)
    fields = default_response if response_fields is None else response_fields
    response = _message_class(f"{PACKAGE}/{name}Response", fields, md5sum)
    return _ServiceType(name, md5sum, request, response)


def trigger_clock_model_class():
    return genpy.dynamic.generate_dynamic(TRIGGER_CLOCK_MODEL_TYPE, TRIGGER_CLOCK_MODEL_DEFINITION)[
        TRIGGER_CLOCK_MODEL_TYPE
    ]
