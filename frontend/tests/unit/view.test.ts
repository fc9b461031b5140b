import assert from "node:assert/strict";
import { test } from "node:test";
import { showBool, showNumber } from "../../src/app/format";
import { initialModel, Model } from "../../src/app/state";
import { Cmd, Msg, update } from "../../src/app/update";
import { textContent, VNode } from "../../src/app/vdom";
import { updateRateText, view } from "../../src/app/view";

function all(node: VNode, match: (n: VNode) => boolean, out: VNode[] = []): VNode[] {
  if (match(node)) out.push(node);
  node.children.forEach((c) => all(c, match, out));
  return out;
}

function one(node: VNode, match: (n: VNode) => boolean, what: string): VNode {
  const found = all(node, match);
  assert.equal(found.length, 1, what);
  return found[0];
}

/** Renders, fires one handler on the chosen element and returns the commands it leads to. */
function fire(model: Model, pick: (tree: VNode) => VNode, handler: string, event?: unknown): Cmd[] {
  const messages: Msg[] = [];
  const tree = view(model, (m) => messages.push(m));
  (pick(tree).props[handler] as (e: unknown) => void)(event);
  const cmds: Cmd[] = [];
  for (const msg of messages) cmds.push(...update(model, msg)[1]);
  return cmds;
}

const switchNamed = (label: string) => (tree: VNode) =>
  one(tree, (n) => n.props.role === "switch" && textContent(n) === label, label);
const buttonNamed = (label: string) => (tree: VNode) =>
  one(tree, (n) => n.tag === "button" && textContent(n).endsWith(label), label);
const radio = (group: string, value: string) => (tree: VNode) =>
  one(tree, (n) => n.tag === "input" && n.props.name === group && n.props.value === value, `${group}/${value}`);
const fieldNamed = (label: string) => (tree: VNode) => {
  const field = one(tree, (n) => n.props.class === "text-field" && textContent(n.children[0]) === label, label);
  return field.children[1];
};

/** The i-th number field; both are labelled by the server's names ("name" at first). */
const numberField = (i: number) => (tree: VNode) => {
  const fields = all(tree, (n) => n.props.class === "text-field" && n.children[1].props.type === "number");
  assert.equal(fields.length, 2);
  return fields[i].children[1];
};

function expectInOrder(text: string, parts: string[]): void {
  let at = 0;
  for (const part of parts) {
    const found = text.indexOf(part, at);
    assert.ok(found >= 0, `"${part}" after position ${at} in: ${text}`);
    at = found + part.length;
  }
}

test("the control page shows its parts from top to bottom with the start values", () => {
  const model = { ...initialModel(false), fail_msg: "broken record" };
  expectInOrder(textContent(view(model, () => {})), [
    "broken record",
    "Record FMF",
    "Filename template",
    "Gain", "Auto: Off", "Continuous", "Once", "Off", "1 unit", "min: 0", "max: 2", "name",
    "Exposure Time", "Auto: Off", "Continuous", "Once", "Off", "1 unit", "min: 0", "max: 2", "name",
    "Trigger Mode", "On", "Off",
    "not connected",
    "Object Detection", "Enable object detection", "Record CSV file",
    "Object detection configuration",
    "Edit object detection configuration", "Current object detection configuration",
    "on server: False", "valid: True",
    "Reset background",
    "Show Live View (0 fps)",
  ]);
});

test("the control page follows the server's record", () => {
  const base = initialModel(false);
  const model: Model = {
    ...base,
    ready_state: "Open",
    current_exp_config: "a: 1",
    server_state: {
      ...base.server_state,
      is_recording: true,
      recording_filename: "movie1.fmf",
      gain_auto: "Once",
      gain: { name: "Gain", unit: "dB", current: 3.5, min: 0, max: 24 },
      trigger_mode: "On",
      measured_fps: 99.5,
      last_set_exp_config: { buf: "a: 1", error_message: "bad key" },
    },
  };
  const tree = view(model, () => {});
  const text = textContent(tree);
  expectInOrder(text, ["recording to movie1.fmf", "Auto: Once", "3.5 dB", "max: 24", "Gain", "on server: True", "valid: False", "(99.5 fps)"]);
  assert.ok(!text.includes("not connected"));
  assert.equal(switchNamed("Record FMF")(tree).props["aria-checked"], "true");
  assert.equal(switchNamed("Enable object detection")(tree).props["aria-checked"], "false");
  assert.equal(radio("gain_auto", "Once")(tree).props.checked, true);
  assert.equal(radio("gain_auto", "Off")(tree).props.checked, false);
  assert.equal(radio("trigger_mode", "On")(tree).props.checked, true);
  assert.equal(fieldNamed("Current object detection configuration")(tree).props.value, "<uninitialized>");
});

test("every control sends its callback", () => {
  const model = { ...initialModel(false), local_name: "m.fmf", local_gain: 2.5, local_exposure_time: 800, current_exp_config: "k: v" };
  const cam = (args: unknown): Cmd[] => [{ kind: "callback", name: "to_camera", args }];
  const cases: [string, (t: VNode) => VNode, string, Cmd[]][] = [
    ["record switch", switchNamed("Record FMF"), "onclick", cam({ SetIsRecording: true })],
    ["template left", fieldNamed("Filename template"), "onblur", cam({ SetFormatStr: "m.fmf" })],
    ["gain continuous", radio("gain_auto", "Continuous"), "onchange", cam({ SetGainAuto: "Continuous" })],
    ["gain once", radio("gain_auto", "Once"), "onchange", cam({ SetGainAuto: "Once" })],
    ["gain off", radio("gain_auto", "Off"), "onchange", cam({ SetGainAuto: "Off" })],
    ["exposure once", radio("exposure_auto", "Once"), "onchange", cam({ SetExposureAuto: "Once" })],
    ["trigger on", radio("trigger_mode", "On"), "onchange", cam({ SetTriggerMode: "On" })],
    ["trigger off", radio("trigger_mode", "Off"), "onchange", cam({ SetTriggerMode: "Off" })],
    ["tracking switch", switchNamed("Enable object detection"), "onclick", cam({ CamArgSetIsTracking: true })],
    ["csv switch", switchNamed("Record CSV file"), "onclick", cam({ SetIsSavingTracking: true })],
    ["config left", fieldNamed("Edit object detection configuration"), "onblur", cam({ CamArgSetExpConfig: "k: v" })],
    ["reset", buttonNamed("Reset background"), "onclick", [{ kind: "callback", name: "reset_background", args: null }]],
    ["live view", buttonNamed("fps)"), "onclick", [{ kind: "show_live_view" }]],
  ];
  for (const [what, pick, handler, cmds] of cases) assert.deepEqual(fire(model, pick, handler), cmds, what);
});

test("typing updates the local values; text that is no number changes nothing", () => {
  const model = initialModel(false);
  const typed = (pick: (t: VNode) => VNode, value: string): Msg[] => {
    const messages: Msg[] = [];
    (pick(view(model, (m) => messages.push(m))).props.oninput as (e: unknown) => void)({ target: { value } });
    return messages;
  };
  assert.deepEqual(typed(fieldNamed("Filename template"), "x.fmf"), [{ kind: "SetNameLocal", value: "x.fmf" }]);
  assert.deepEqual(typed(fieldNamed("Edit object detection configuration"), "y"), [{ kind: "SetExpConfig", value: "y" }]);
  const gain = numberField(0);
  assert.deepEqual(typed(gain, "4"), [{ kind: "ChangeLocalGainMsg", value: 4 }]);
  assert.deepEqual(typed(gain, "four"), [{ kind: "BadUserInput" }]);
});

test("a number field left untouched sends nothing; a changed one sends its number once", () => {
  // Runs events through view and update as the page does, rendering after each.
  let model = { ...initialModel(false), local_gain: 2.5, local_exposure_time: 800 };
  const sent: Cmd[] = [];
  const fireOn = (pick: (t: VNode) => VNode, handler: string, event?: unknown): void => {
    const messages: Msg[] = [];
    (pick(view(model, (m) => messages.push(m))).props[handler] as (e: unknown) => void)(event);
    for (const msg of messages) {
      const [next, cmds] = update(model, msg);
      model = next;
      sent.push(...cmds);
    }
  };
  const cam = (args: unknown): Cmd => ({ kind: "callback", name: "to_camera", args });
  for (const i of [0, 1]) {
    fireOn(numberField(i), "onfocus");
    fireOn(numberField(i), "onblur");
  }
  assert.deepEqual(sent, []);
  fireOn(numberField(0), "onfocus");
  fireOn(numberField(0), "oninput", { target: { value: "4" } });
  fireOn(numberField(0), "onblur");
  fireOn(numberField(1), "onfocus");
  fireOn(numberField(1), "oninput", { target: { value: "1000" } });
  fireOn(numberField(1), "oninput", { target: { value: "100" } });
  fireOn(numberField(1), "onblur");
  assert.deepEqual(sent, [cam({ SetGain: 4 }), cam({ SetExposureTime: 100 })]);
});

test("the live page shows the pace, the texts and a canvas of the image size", () => {
  const model = initialModel(true);
  const tree = view(model, () => {});
  expectInOrder(textContent(tree), ["Live preview", "update rate: 10 frames per second", "Rotate image 180 deg"]);
  const canvas = one(tree, (n) => n.props.id === "firehose-canvas", "canvas");
  assert.equal(canvas.props.width, 640);
  assert.equal(canvas.props.height, 480);
  assert.equal(canvas.props.class, "crosshair");
  const ids = all(tree, (n) => typeof n.props.id === "string").map((n) => n.props.id);
  assert.deepEqual(ids, ["camname-text", "mousepos-text", "firehose-text", "firehose-canvas"]);

  const rotated = view({ ...model, rotate_image: true }, () => {});
  assert.equal(one(rotated, (n) => n.props.id === "firehose-canvas", "canvas").props.class, "crosshair rotate-180");
  assert.deepEqual(fire(model, switchNamed("Rotate image 180 deg"), "onclick"), []);
  const slider = (t: VNode) => one(t, (n) => n.props.type === "range", "slider");
  assert.equal(slider(tree).props.min, 1);
  assert.equal(slider(tree).props.max, 101);
  assert.deepEqual(fire(model, slider, "oninput", { target: { value: "101" } }), [{ kind: "set_max_framerate", rate: 10.1 }]);
  assert.ok(!textContent(tree).includes("not connected"));
});

test("texts of the pace, numbers and booleans", () => {
  assert.equal(updateRateText(1), "update rate: 0.1 frames per second");
  assert.equal(updateRateText(35), "update rate: 3.5 frames per second");
  assert.equal(updateRateText(100), "update rate: 10 frames per second");
  assert.equal(updateRateText(101), "update rate: maximum");
  const numbers: [number, string][] = [[1, "1"], [3.5, "3.5"], [0, "0"], [-2.25, "-2.25"], [1e-7, "0.0000001"],
    [1.5e-7, "0.00000015"], [1e21, "1000000000000000000000"], [2.5e22, "25000000000000000000000"], [-1e-7, "-0.0000001"]];
  for (const [value, text] of numbers) assert.equal(showNumber(value), text);
  assert.equal(showBool(true), "True");
  assert.equal(showBool(false), "False");
});
