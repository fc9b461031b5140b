// Messages that change the model and the commands the glue carries out.

import { AutoMode, Model, NumberField, ReadyState, SharedState, TriggerMode } from "./state";

/** A camera command in the JSON form the server's "to_camera" callback reads. */
export type CamArg =
  | { SetIsRecording: boolean }
  | { SetFormatStr: string }
  | { SetGainAuto: AutoMode }
  | { SetGain: number }
  | { SetExposureAuto: AutoMode }
  | { SetExposureTime: number }
  | { SetTriggerMode: TriggerMode }
  | { CamArgSetIsTracking: boolean }
  | { SetIsSavingTracking: boolean }
  | { CamArgSetExpConfig: string };

export type Msg =
  | { kind: "NewServerState"; state: SharedState }
  | { kind: "FailedDecode"; error: string }
  | { kind: "NewReadyState"; ready_state: ReadyState }
  | { kind: "ToggleRecordState" }
  | { kind: "ToggleTracking" }
  | { kind: "ToggleTrackingSave" }
  | { kind: "SetOnServer"; arg: CamArg }
  | { kind: "SetNameLocal"; value: string }
  | { kind: "SetNameOnServer" }
  | { kind: "ChangeLocalGainMsg"; value: number }
  | { kind: "ChangeLocalExposureTimeMsg"; value: number }
  | { kind: "NumberFieldFocus"; field: NumberField }
  | { kind: "NumberFieldLeave"; field: NumberField }
  | { kind: "SetExpConfig"; value: string }
  | { kind: "SetExpConfigOnServer" }
  | { kind: "BadUserInput" }
  | { kind: "ToggleRotateState"; value: boolean }
  | { kind: "SliderChange"; value: number }
  | { kind: "ShowLiveView" }
  | { kind: "ResetBackground" }
  | { kind: "CallbackDone" };

export type Cmd =
  | { kind: "callback"; name: string; args: unknown }
  | { kind: "show_live_view" }
  | { kind: "set_max_framerate"; rate: number };

function toCamera(arg: CamArg): Cmd {
  return { kind: "callback", name: "to_camera", args: arg };
}

function localNumber(model: Model, field: NumberField): number {
  return field === "gain" ? model.local_gain : model.local_exposure_time;
}

// The focus record after a number was typed into `field`.
function edited(model: Model, field: NumberField): Model["number_focus"] {
  const focus = model.number_focus;
  return focus !== null && focus.field === field ? { field, edited: true } : focus;
}

function setNumber(field: NumberField, value: number): CamArg {
  return field === "gain" ? { SetGain: value } : { SetExposureTime: value };
}

/** Applies one message; returns the new model and the commands to run. */
export function update(model: Model, msg: Msg): [Model, Cmd[]] {
  const server = model.server_state;
  switch (msg.kind) {
    case "NewServerState": {
      const next = { ...model, server_state: msg.state };
      if (msg.state.format_str !== server.format_str) next.local_name = msg.state.format_str;
      return [next, []];
    }
    case "FailedDecode":
      return [{ ...model, fail_msg: msg.error }, []];
    case "NewReadyState":
      return [{ ...model, ready_state: msg.ready_state }, []];
    // Switches ask for the opposite of what the server last reported, so a
    // click never acts on a stale local guess.
    case "ToggleRecordState":
      return [model, [toCamera({ SetIsRecording: !server.is_recording })]];
    case "ToggleTracking":
      return [model, [toCamera({ CamArgSetIsTracking: !server.is_tracking })]];
    case "ToggleTrackingSave":
      return [model, [toCamera({ SetIsSavingTracking: !server.is_saving_tracking })]];
    case "SetOnServer":
      return [model, [toCamera(msg.arg)]];
    case "SetNameLocal":
      return [{ ...model, local_name: msg.value }, []];
    case "SetNameOnServer":
      return [model, [toCamera({ SetFormatStr: model.local_name })]];
    case "ChangeLocalGainMsg":
      return [{ ...model, local_gain: msg.value, number_focus: edited(model, "gain") }, []];
    case "ChangeLocalExposureTimeMsg":
      return [{ ...model, local_exposure_time: msg.value, number_focus: edited(model, "exposure_time") }, []];
    // A number field sends its number on leaving only when the operator
    // typed a number into it since it got the focus: clicking in and out of
    // a field must not write the field's number to the camera. Typing the
    // number the field already shows does send it (the fields are not filled
    // from the camera, so that number may well differ from the camera's).
    case "NumberFieldFocus":
      return [{ ...model, number_focus: { field: msg.field, edited: false } }, []];
    case "NumberFieldLeave": {
      const focus = model.number_focus;
      const send = focus !== null && focus.field === msg.field && focus.edited;
      return [{ ...model, number_focus: null }, send ? [toCamera(setNumber(msg.field, localNumber(model, msg.field)))] : []];
    }
    case "SetExpConfig":
      return [{ ...model, current_exp_config: msg.value }, []];
    case "SetExpConfigOnServer":
      return [model, [toCamera({ CamArgSetExpConfig: model.current_exp_config })]];
    case "BadUserInput":
      return [model, []];
    case "ToggleRotateState":
      return [{ ...model, rotate_image: msg.value }, []];
    case "SliderChange":
      return [{ ...model, framerate10: msg.value }, [{ kind: "set_max_framerate", rate: msg.value / 10 }]];
    case "ShowLiveView":
      return [model, [{ kind: "show_live_view" }]];
    case "ResetBackground":
      return [model, [{ kind: "callback", name: "reset_background", args: null }]];
    case "CallbackDone":
      return [model, []];
  }
}

const READY_STATES: ReadyState[] = ["Connecting", "Open", "Closed"];

/** The message for an event stream's readyState number. */
export function readyStateMsg(code: number): Msg {
  const state = READY_STATES[code];
  if (Number.isInteger(code) && state !== undefined) return { kind: "NewReadyState", ready_state: state };
  return { kind: "FailedDecode", error: "unknown ReadyState code" };
}

const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;

/**
 * The message for text typed into a number field: a number replaces the
 * local value, anything else leaves it as it was.
 */
export function numberInputMsg(text: string, make: (value: number) => Msg): Msg {
  const trimmed = text.trim();
  if (!DECIMAL.test(trimmed)) return { kind: "BadUserInput" };
  const value = Number(trimmed);
  return Number.isFinite(value) ? make(value) : { kind: "BadUserInput" };
}
