/* The C-ABI shim: flat C functions over the camera SDK's classes (built
 * against our camera emulator). Each performs one SDK operation on SDK
 * objects passed as opaque pointers, turns the SDK's exceptions into result
 * codes and writes its results to out-parameters. Its only caller is the
 * binding layer (src/sdk/, headers in include/camera-pylon/sdk/). */
#ifndef PYLON_SHIM_H
#define PYLON_SHIM_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result of every function except WaitObject_get_fd and the string helpers. */
typedef uint32_t ShimErrorCode;
enum {
  SHIM_NO_ERROR = 0,
  SHIM_ERROR_ENUM_NOT_MATCHED = 1,
  SHIM_ERROR_CALLBACK_FAIL = 2,
  SHIM_ERROR_NAME_NOT_FOUND = 3,
  SHIM_ERROR_NULL_POINTER = 4,
  SHIM_ERROR_PYLON_EXCEPTION = 5
};

/* Opaque SDK objects. */
typedef struct ShimTlFactory ShimTlFactory;
typedef struct ShimDeviceInfo ShimDeviceInfo;
typedef struct ShimDevice ShimDevice;
typedef struct ShimNodeMap ShimNodeMap;
typedef struct ShimNode ShimNode;
typedef struct ShimIntegerNode ShimIntegerNode;
typedef struct ShimBooleanNode ShimBooleanNode;
typedef struct ShimFloatNode ShimFloatNode;
typedef struct ShimStringNode ShimStringNode;
typedef struct ShimEnumerationNode ShimEnumerationNode;
typedef struct ShimCommandNode ShimCommandNode;
typedef struct ShimStreamGrabber ShimStreamGrabber;
typedef struct ShimWaitObject ShimWaitObject;
typedef struct ShimGrabResult ShimGrabResult;
typedef struct ShimStdString ShimStdString;
/* A registered buffer's handle (pointer-sized, opaque). */
typedef void* ShimBufferHandle;

/* Called once per listed device; the device information belongs to the
 * callback's owner from then on. Returning true stops the enumeration. */
typedef bool (*ShimDeviceCallback)(void* user_data, ShimDeviceInfo* info);

ShimErrorCode Pylon_initialize(void);
ShimErrorCode Pylon_getVersionString(const char** version);
ShimErrorCode Pylon_terminate(void);
ShimErrorCode CPylon_new_tl_factory(ShimTlFactory** factory);

ShimErrorCode CTlFactory_enumerate_devices(ShimTlFactory* factory, ShimDeviceCallback callback, void* user_data);
ShimErrorCode CTlFactory_create_device(ShimTlFactory* factory, ShimDeviceInfo* info, ShimDevice** device);

/* Opens with the access-mode set whose bits are the low six bits of
 * access_bits (bit n set: mode n). */
ShimErrorCode IPylonDevice_open(ShimDevice* device, uint64_t access_bits);
/* Closes an open device (stops its acquisition); the SDK keeps the device. */
ShimErrorCode IPylonDevice_close(ShimDevice* device);
ShimErrorCode IPylonDevice_num_stream_grabber_channels(ShimDevice* device, size_t* count);
ShimErrorCode IPylonDevice_stream_grabber(ShimDevice* device, size_t index, ShimStreamGrabber** grabber);
ShimErrorCode IPylonDevice_node_map(ShimDevice* device, ShimNodeMap** node_map);

ShimErrorCode INodeMap_node(ShimNodeMap* node_map, const char* name, ShimNode** node);
ShimErrorCode INode_principal_interface_type(ShimNode* node, uint8_t* type);
/* Casts consume *node (set to null); the typed node is null when the node is
 * of another kind. */
ShimErrorCode INode_to_integer_node(ShimNode** node, ShimIntegerNode** typed);
ShimErrorCode INode_to_boolean_node(ShimNode** node, ShimBooleanNode** typed);
ShimErrorCode INode_to_float_node(ShimNode** node, ShimFloatNode** typed);
ShimErrorCode INode_to_string_node(ShimNode** node, ShimStringNode** typed);
ShimErrorCode INode_to_enumeration_node(ShimNode** node, ShimEnumerationNode** typed);
ShimErrorCode INode_to_command_node(ShimNode** node, ShimCommandNode** typed);

ShimErrorCode IInteger_get_value(ShimIntegerNode* node, int64_t* value);
ShimErrorCode IInteger_get_range(ShimIntegerNode* node, int64_t* min, int64_t* max);
ShimErrorCode IInteger_set_value(ShimIntegerNode* node, int64_t value);
ShimErrorCode IBoolean_get_value(ShimBooleanNode* node, uint8_t* value);
ShimErrorCode IBoolean_set_value(ShimBooleanNode* node, bool value);
ShimErrorCode IFloat_get_value(ShimFloatNode* node, double* value);
ShimErrorCode IFloat_get_range(ShimFloatNode* node, double* min, double* max);
ShimErrorCode IFloat_set_value(ShimFloatNode* node, double value);
/* Texts: a bounded copy of at most buffer_len bytes, zero-filled after the
 * text; a text of buffer_len bytes or more leaves no terminating zero. */
ShimErrorCode IString_get_value(ShimStringNode* node, char* buffer, size_t buffer_len);
ShimErrorCode IEnumeration_get_value(ShimEnumerationNode* node, char* buffer, size_t buffer_len);
ShimErrorCode IEnumeration_set_value(ShimEnumerationNode* node, const char* symbolic);
ShimErrorCode ICommand_execute(ShimCommandNode* node);

ShimErrorCode CDeviceInfo_delete(ShimDeviceInfo* info);
ShimErrorCode IProperties_get_property_value(ShimDeviceInfo* info, const char* name, char* buffer, size_t buffer_len);

ShimErrorCode IStreamGrabber_open(ShimStreamGrabber* grabber);
ShimErrorCode IStreamGrabber_close(ShimStreamGrabber* grabber);
ShimErrorCode IStreamGrabber_prepare_grab(ShimStreamGrabber* grabber);
ShimErrorCode IStreamGrabber_cancel_grab(ShimStreamGrabber* grabber);
ShimErrorCode IStreamGrabber_finish_grab(ShimStreamGrabber* grabber);
ShimErrorCode IStreamGrabber_node_map(ShimStreamGrabber* grabber, ShimNodeMap** node_map);
ShimErrorCode IStreamGrabber_register_buffer(ShimStreamGrabber* grabber, void* buffer, size_t buffer_len,
                                             ShimBufferHandle* handle);
/* Gives a registered buffer back; it must be neither queued nor waiting in
 * an unretrieved result. */
ShimErrorCode IStreamGrabber_deregister_buffer(ShimStreamGrabber* grabber, ShimBufferHandle handle);
ShimErrorCode IStreamGrabber_queue_buffer(ShimStreamGrabber* grabber, ShimBufferHandle handle);
ShimErrorCode IStreamGrabber_get_wait_object(ShimStreamGrabber* grabber, ShimWaitObject** wait_object);
/* ready = 1 and a result the caller owns, or ready = 0 and none. */
ShimErrorCode IStreamGrabber_retrieve_result(ShimStreamGrabber* grabber, ShimGrabResult** result, uint8_t* ready);

ShimErrorCode GrabResult_get_buffer(ShimGrabResult* result, void** buffer, size_t* payload_size);
/* 255 for the undefined status, 0 to 4 for Idle to Failed. */
ShimErrorCode GrabResult_status(ShimGrabResult* result, uint8_t* status);
ShimErrorCode GrabResult_error_code(ShimGrabResult* result, uint32_t* code);
ShimErrorCode GrabResult_size_x(ShimGrabResult* result, int32_t* size_x);
ShimErrorCode GrabResult_size_y(ShimGrabResult* result, int32_t* size_y);
ShimErrorCode GrabResult_time_stamp(ShimGrabResult* result, uint64_t* time_stamp);
ShimErrorCode GrabResult_block_id(ShimGrabResult* result, uint64_t* block_id);
ShimErrorCode GrabResult_handle(ShimGrabResult* result, ShimBufferHandle* handle);
ShimErrorCode GrabResult_error_description(ShimGrabResult* result, ShimStdString* description);
ShimErrorCode GrabResult_delete(ShimGrabResult* result);

ShimErrorCode WaitObject_wait(ShimWaitObject* wait_object, uint32_t timeout_ms, uint8_t* signalled);
/* The descriptor, readable while a grab result is pending; -1 when the SDK
 * cannot give one (never a value that could be taken for a descriptor). */
int32_t WaitObject_get_fd(ShimWaitObject* wait_object);

ShimStdString* std_string_new(void);
void std_string_delete(ShimStdString* s);
const char* std_string_c_str(ShimStdString* s);

#ifdef __cplusplus
}
#endif

#endif
