// The record the server pushes on every change, and the page's own model.

export const RECORDING_FPS = ["Maximum", "Fps1", "Fps2", "Fps5", "Fps10", "Fps20", "Fps100"] as const;
export const AUTO_MODES = ["Off", "Once", "Continuous"] as const;
export const TRIGGER_MODES = ["On", "Off"] as const;
export const TRIGGER_SELECTORS = ["AcquisitionStart", "FrameStart", "FrameBurstStart"] as const;

export type RecordingFps = (typeof RECORDING_FPS)[number];
export type AutoMode = (typeof AUTO_MODES)[number];
export type TriggerMode = (typeof TRIGGER_MODES)[number];
export type TriggerSelector = (typeof TRIGGER_SELECTORS)[number];

export interface RangedValue {
  name: string;
  unit: string;
  current: number;
  min: number;
  max: number;
}

export interface ExpConfigSubmission {
  buf: string;
  error_message: string | null;
}

export interface SharedState {
  is_recording: boolean;
  format_str: string;
  camera_name: string;
  recording_filename: string | null;
  recording_framerate: RecordingFps;
  gain_auto: AutoMode;
  gain: RangedValue;
  exposure_auto: AutoMode;
  exposure_time: RangedValue;
  trigger_mode: TriggerMode;
  trigger_selector: TriggerSelector;
  image_width: number;
  image_height: number;
  is_tracking: boolean;
  do_quit: boolean;
  measured_fps: number;
  is_saving_tracking: boolean;
  last_set_exp_config: ExpConfigSubmission;
  actual_exp_config_yaml: string;
}

export type ReadyState = "Connecting" | "Open" | "Closed";

/** The two number fields that send a camera setting when left. */
export type NumberField = "gain" | "exposure_time";

export interface Model {
  server_state: SharedState;
  fail_msg: string;
  rotate_image: boolean;
  framerate10: number;
  local_name: string;
  local_gain: number;
  local_exposure_time: number;
  ready_state: ReadyState;
  is_live_preview: boolean;
  current_exp_config: string;
  /** The focused number field, and whether the operator has typed a number into it since it got the focus. */
  number_focus: { field: NumberField; edited: boolean } | null;
}

function placeholderRange(): RangedValue {
  return { current: 1, min: 0, max: 2, name: "name", unit: "unit" };
}

/** What the page shows before the first state record arrives. */
export function initialServerState(): SharedState {
  return {
    is_recording: false,
    format_str: "",
    camera_name: "",
    recording_filename: null,
    recording_framerate: "Fps5",
    gain_auto: "Off",
    gain: placeholderRange(),
    exposure_auto: "Off",
    exposure_time: placeholderRange(),
    trigger_mode: "Off",
    trigger_selector: "FrameStart",
    image_width: 640,
    image_height: 480,
    is_tracking: false,
    do_quit: false,
    measured_fps: 0,
    is_saving_tracking: false,
    last_set_exp_config: { buf: "", error_message: null },
    actual_exp_config_yaml: "<uninitialized>",
  };
}

export function initialModel(isLivePreview: boolean): Model {
  return {
    server_state: initialServerState(),
    fail_msg: "",
    rotate_image: false,
    framerate10: 100,
    local_name: "",
    local_gain: 1,
    local_exposure_time: 1,
    ready_state: "Connecting",
    is_live_preview: isLivePreview,
    current_exp_config: "TODO FIXME INVALID",
    number_focus: null,
  };
}

/** The live-preview mode is chosen by the page address's fragment alone. */
export function isLivePreviewHash(hash: string): boolean {
  return hash === "#live-view";
}
