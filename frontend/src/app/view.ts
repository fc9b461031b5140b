// The two modes of the page as pure functions of the model.

import { showBool, showNumber } from "./format";
import { AutoMode, Model, NumberField, RangedValue, ReadyState } from "./state";
import { CamArg, Msg, numberInputMsg } from "./update";
import { Child, h, VNode } from "./vdom";

export type Dispatch = (msg: Msg) => void;

type InputEvent = Event & { target: HTMLInputElement | HTMLTextAreaElement };

function icon(name: string): VNode {
  return h("span", { class: "material-icons", "aria-hidden": "true" }, name);
}

function heading(iconName: string, title: string): VNode {
  return h("h4", { class: "card-title" }, icon(iconName), h("span", null, title));
}

function card(cls: string, ...children: Child[]): VNode {
  return h("section", { class: `card ${cls}` }, ...children);
}

/** An on/off switch that shows `on` and reports clicks; it never flips itself. */
function switchControl(label: string, on: boolean, onClick: () => void): VNode {
  return h(
    "button",
    { type: "button", role: "switch", class: "switch", "aria-checked": on ? "true" : "false", onclick: onClick },
    h("span", { class: "switch-track" }, h("span", { class: "switch-thumb" })),
    h("span", { class: "switch-label" }, label),
  );
}

function radioGroup<T extends string>(
  group: string,
  options: readonly T[],
  current: T,
  onPick: (value: T) => void,
): VNode {
  return h(
    "div",
    { class: "radio-group", role: "radiogroup" },
    options.map((option) =>
      h(
        "label",
        { class: "radio" },
        h("input", { type: "radio", name: group, value: option, checked: option === current, onchange: () => onPick(option) }),
        h("span", { class: "radio-mark" }),
        h("span", null, option),
      ),
    ),
  );
}

function textField(label: string, input: VNode): VNode {
  return h("label", { class: "text-field" }, h("span", { class: "text-field-label" }, label), input);
}

function failMessage(model: Model): VNode {
  return h(
    "div",
    { class: model.fail_msg === "" ? "fail-msg empty" : "fail-msg", role: "alert" },
    model.fail_msg === "" ? null : [icon("error_outline"), h("pre", null, model.fail_msg)],
  );
}

const CONNECTION_CHIP: Record<ReadyState, [string, string]> = {
  Connecting: ["connecting", "sync"],
  Open: ["live", "sensors"],
  Closed: ["offline", "cloud_off"],
};

function appBar(model: Model, subtitle: string): VNode {
  const [label, iconName] = CONNECTION_CHIP[model.ready_state];
  return h(
    "header",
    { class: "app-bar" },
    h("span", { class: "app-logo" }, icon("videocam")),
    h("span", { class: "app-name" }, "Tarsio"),
    h("span", { class: "app-subtitle" }, subtitle),
    h("span", { class: `chip chip-${model.ready_state.toLowerCase()}` }, icon(iconName), label),
  );
}

const AUTO_CHOICES: readonly AutoMode[] = ["Continuous", "Once", "Off"];

/** One of the gain and exposure-time cells: what it shows and what it sends. */
interface RangedCell {
  title: string;
  iconName: string;
  group: string;
  field: NumberField;
  auto: AutoMode;
  value: RangedValue;
  local: number;
  setAuto: (mode: AutoMode) => CamArg;
  setLocal: (value: number) => Msg;
}

function rangedValueCell(cell: RangedCell, dispatch: Dispatch): VNode {
  const { title, iconName, group, field, auto, value, local } = cell;
  const span = value.max - value.min;
  const fraction = span > 0 ? Math.min(1, Math.max(0, (value.current - value.min) / span)) : 0;
  return card(
    `cell cell-${group}`,
    heading(iconName, title),
    h("div", { class: "auto-line" }, "Auto: " + auto),
    radioGroup(`${group}_auto`, AUTO_CHOICES, auto, (mode) =>
      dispatch({ kind: "SetOnServer", arg: cell.setAuto(mode) }),
    ),
    h(
      "div",
      { class: "ranged" },
      h("div", { class: "ranged-current" }, showNumber(value.current) + " " + value.unit),
      h("div", { class: "meter" }, h("span", { class: "meter-fill", style: `width: ${(fraction * 100).toFixed(1)}%` })),
      h(
        "div",
        { class: "ranged-limits" },
        h("span", null, "min: " + showNumber(value.min)),
        h("span", null, "max: " + showNumber(value.max)),
      ),
    ),
    textField(
      value.name,
      h("input", {
        type: "number",
        step: "any",
        numberValue: local,
        oninput: (e: InputEvent) => dispatch(numberInputMsg(e.target.value, cell.setLocal)),
        onfocus: () => dispatch({ kind: "NumberFieldFocus", field }),
        onblur: () => dispatch({ kind: "NumberFieldLeave", field }),
      }),
    ),
  );
}

/** Both modes: the bar, the failure text, then the mode's own parts. */
function pageFrame(model: Model, mode: string, ...content: Child[]): VNode {
  return h(
    "div",
    { class: `page ${mode}` },
    appBar(model, model.server_state.camera_name),
    h("main", { class: "content" }, failMessage(model), ...content),
  );
}

function controlPage(model: Model, dispatch: Dispatch): VNode {
  const s = model.server_state;
  const exp = s.last_set_exp_config;
  const onServer = exp.buf === model.current_exp_config;
  const valid = exp.error_message === null;
  return pageFrame(
    model,
    "control-page",
    card(
      s.is_recording ? "recording is-recording" : "recording",
      heading("fiber_manual_record", "Recording"),
      switchControl("Record FMF", s.is_recording, () => dispatch({ kind: "ToggleRecordState" })),
      h(
        "div",
        { class: s.is_recording ? "progress running" : "progress", role: "progressbar", "aria-valuenow": s.is_recording ? null : "0" },
        h("span", { class: "progress-bar" }),
      ),
      h("div", { class: "recording-to" }, s.recording_filename === null ? null : "recording to " + s.recording_filename),
      textField(
        "Filename template",
        h("input", {
          type: "text",
          spellcheck: "false",
          value: model.local_name,
          oninput: (e: InputEvent) => dispatch({ kind: "SetNameLocal", value: e.target.value }),
          onblur: () => dispatch({ kind: "SetNameOnServer" }),
        }),
      ),
    ),
    h(
      "div",
      { class: "grid-row" },
      rangedValueCell(
        { title: "Gain", iconName: "tune", group: "gain", field: "gain", auto: s.gain_auto, value: s.gain, local: model.local_gain,
          setAuto: (mode) => ({ SetGainAuto: mode }),
          setLocal: (value) => ({ kind: "ChangeLocalGainMsg", value }) },
        dispatch,
      ),
      rangedValueCell(
        { title: "Exposure Time", iconName: "exposure", group: "exposure", field: "exposure_time", auto: s.exposure_auto,
          value: s.exposure_time, local: model.local_exposure_time,
          setAuto: (mode) => ({ SetExposureAuto: mode }),
          setLocal: (value) => ({ kind: "ChangeLocalExposureTimeMsg", value }) },
        dispatch,
      ),
      card(
        "cell cell-trigger",
        heading("flash_on", "Trigger Mode"),
        radioGroup("trigger_mode", ["On", "Off"] as const, s.trigger_mode, (mode) =>
          dispatch({ kind: "SetOnServer", arg: { SetTriggerMode: mode } }),
        ),
      ),
    ),
    h(
      "div",
      { class: model.ready_state === "Open" ? "not-connected empty" : "not-connected" },
      model.ready_state === "Open" ? null : [icon("cloud_off"), h("span", null, "not connected")],
    ),
    card(
      "detection",
      heading("track_changes", "Object Detection"),
      h(
        "div",
        { class: "switch-row" },
        switchControl("Enable object detection", s.is_tracking, () => dispatch({ kind: "ToggleTracking" })),
        switchControl("Record CSV file", s.is_saving_tracking, () => dispatch({ kind: "ToggleTrackingSave" })),
      ),
      h(
        "div",
        { class: "card inner-card" },
        heading("description", "Object detection configuration"),
        h(
          "div",
          { class: "config-areas" },
          textField(
            "Edit object detection configuration",
            h("textarea", {
              rows: 5,
              spellcheck: "false",
              value: model.current_exp_config,
              oninput: (e: InputEvent) => dispatch({ kind: "SetExpConfig", value: e.target.value }),
              onblur: () => dispatch({ kind: "SetExpConfigOnServer" }),
            }),
          ),
          textField(
            "Current object detection configuration",
            h("textarea", { rows: 5, spellcheck: "false", readonly: true, value: s.actual_exp_config_yaml }),
          ),
        ),
        h(
          "div",
          { class: "config-status" },
          h("span", { class: onServer ? "status ok" : "status" }, "on server: " + showBool(onServer)),
          h("span", { class: valid ? "status ok" : "status bad" }, "valid: " + showBool(valid)),
          h("span", { class: "config-error" }, exp.error_message ?? ""),
        ),
        h(
          "button",
          { type: "button", class: "button outlined", onclick: () => dispatch({ kind: "ResetBackground" }) },
          icon("restart_alt"),
          h("span", null, "Reset background"),
        ),
      ),
    ),
    h(
      "div",
      { class: "live-view-row" },
      h(
        "button",
        { type: "button", class: "button raised", onclick: () => dispatch({ kind: "ShowLiveView" }) },
        icon("open_in_new"),
        h("span", null, "Show Live View (" + showNumber(s.measured_fps) + " fps)"),
      ),
    ),
  );
}

export function updateRateText(framerate10: number): string {
  return framerate10 <= 100
    ? "update rate: " + showNumber(framerate10 / 10) + " frames per second"
    : "update rate: maximum";
}

function livePreviewPage(model: Model, dispatch: Dispatch): VNode {
  const s = model.server_state;
  return pageFrame(
    model,
    "live-page",
    h("h4", { class: "live-title" }, "Live preview"),
    h(
      "div",
      { class: "live-controls" },
      h("span", { class: "update-rate" }, icon("speed"), h("span", null, updateRateText(model.framerate10))),
      h("input", {
        type: "range",
        class: "slider",
        min: 1,
        max: 101,
        step: 1,
        "aria-label": "update rate",
        value: String(model.framerate10),
        oninput: (e: InputEvent) => dispatch({ kind: "SliderChange", value: Number(e.target.value) }),
      }),
      switchControl("Rotate image 180 deg", model.rotate_image, () =>
        dispatch({ kind: "ToggleRotateState", value: !model.rotate_image }),
      ),
    ),
    h(
      "div",
      { class: "live-texts" },
      h("span", { id: "camname-text", class: "left" }, s.camera_name),
      h("span", { id: "mousepos-text", class: "center" }),
      h("span", { id: "firehose-text", class: "right" }),
    ),
    h(
      "div",
      { class: "canvas-frame" },
      h("canvas", {
        id: "firehose-canvas",
        width: s.image_width,
        height: s.image_height,
        class: model.rotate_image ? "crosshair rotate-180" : "crosshair",
      }),
    ),
  );
}

export function view(model: Model, dispatch: Dispatch): VNode {
  return model.is_live_preview ? livePreviewPage(model, dispatch) : controlPage(model, dispatch);
}
