import assert from "node:assert/strict";
import { test } from "node:test";
import { decodeSharedState } from "../../src/app/decode";
import { initialModel, initialServerState, isLivePreviewHash, Model, NumberField, SharedState } from "../../src/app/state";
import { Cmd, Msg, numberInputMsg, readyStateMsg, update } from "../../src/app/update";
import { serverRecord } from "./fixtures";

function withServer(change: Partial<SharedState>): Model {
  const model = initialModel(false);
  return { ...model, server_state: { ...model.server_state, ...change } };
}

function toCamera(args: unknown): Cmd[] {
  return [{ kind: "callback", name: "to_camera", args }];
}

test("the model starts with the documented values", () => {
  const model = initialModel(false);
  assert.equal(model.fail_msg, "");
  assert.equal(model.rotate_image, false);
  assert.equal(model.framerate10, 100);
  assert.equal(model.local_name, "");
  assert.equal(model.local_gain, 1);
  assert.equal(model.local_exposure_time, 1);
  assert.equal(model.ready_state, "Connecting");
  assert.equal(model.current_exp_config, "TODO FIXME INVALID");
  assert.equal(model.number_focus, null);
  const s = model.server_state;
  assert.deepEqual(s.gain, { current: 1, min: 0, max: 2, name: "name", unit: "unit" });
  assert.deepEqual(s.exposure_time, s.gain);
  assert.equal(s.recording_framerate, "Fps5");
  assert.equal(s.trigger_selector, "FrameStart");
  assert.equal(s.image_width, 640);
  assert.equal(s.image_height, 480);
  assert.equal(s.actual_exp_config_yaml, "<uninitialized>");
  assert.deepEqual(s.last_set_exp_config, { buf: "", error_message: null });
  assert.equal(isLivePreviewHash("#live-view"), true);
  for (const other of ["", "#", "#live", "#live-view2", "#Live-View"]) assert.equal(isLivePreviewHash(other), false);
});

test("switches ask for the opposite of what the server reports", () => {
  const cases: [Msg["kind"], keyof SharedState, string][] = [
    ["ToggleRecordState", "is_recording", "SetIsRecording"],
    ["ToggleTracking", "is_tracking", "CamArgSetIsTracking"],
    ["ToggleTrackingSave", "is_saving_tracking", "SetIsSavingTracking"],
  ];
  for (const [kind, field, command] of cases) {
    for (const current of [false, true]) {
      const model = withServer({ [field]: current });
      const [next, cmds] = update(model, { kind } as Msg);
      assert.equal(next, model, kind);
      assert.deepEqual(cmds, toCamera({ [command]: !current }), `${kind} while ${field}=${current}`);
    }
  }
});

test("a new record is stored and refills the template field only when its template changed", () => {
  const decoded = decodeSharedState(JSON.stringify(serverRecord()));
  assert.ok(decoded.ok);
  let [model] = update(initialModel(false), { kind: "NewServerState", state: decoded.state });
  assert.equal(model.server_state, decoded.state);
  assert.equal(model.local_name, "movie%Y%m%d_%H%M%S.fmf");

  [model] = update(model, { kind: "SetNameLocal", value: "typing..." });
  [model] = update(model, { kind: "NewServerState", state: { ...decoded.state, measured_fps: 12 } });
  assert.equal(model.local_name, "typing...");
  [model] = update(model, { kind: "NewServerState", state: { ...decoded.state, format_str: "x.fmf" } });
  assert.equal(model.local_name, "x.fmf");
});

test("a failed decoding keeps the last record and shows the reason", () => {
  const model = withServer({ camera_name: "cam" });
  const [next] = update(model, { kind: "FailedDecode", error: "Could not parse FrameRate" });
  assert.equal(next.server_state, model.server_state);
  assert.equal(next.fail_msg, "Could not parse FrameRate");
});

test("bad text in a number field changes nothing; leaving then sends the previous number", () => {
  let [model] = update(initialModel(false), numberInputMsg("2.5", (value) => ({ kind: "ChangeLocalGainMsg", value })));
  assert.equal(model.local_gain, 2.5);
  for (const text of ["abc", "", " ", "1.2.3", "0x10", "Infinity", "NaN", "1e999", "--1"]) {
    const msg = numberInputMsg(text, (value) => ({ kind: "ChangeLocalGainMsg", value }));
    assert.deepEqual(msg, { kind: "BadUserInput" }, text);
    const [next, cmds] = update(model, msg);
    assert.equal(next, model, text);
    assert.deepEqual(cmds, []);
  }
  for (const [text, value] of [["-3", -3], [" 7 ", 7], [".5", 0.5], ["1e3", 1000], ["2.", 2]] as const) {
    assert.deepEqual(numberInputMsg(text, (v) => ({ kind: "ChangeLocalExposureTimeMsg", value: v })), {
      kind: "ChangeLocalExposureTimeMsg",
      value,
    });
  }
  [model] = update(model, { kind: "ChangeLocalExposureTimeMsg", value: 500 });
  assert.equal(model.local_exposure_time, 500);

  // Typed 2.5, then text that is no number: leaving sends 2.5.
  let field = initialModel(false);
  const steps: Msg[] = [
    { kind: "NumberFieldFocus", field: "gain" },
    { kind: "ChangeLocalGainMsg", value: 2.5 },
    numberInputMsg("2.5x", (value) => ({ kind: "ChangeLocalGainMsg", value })),
  ];
  for (const msg of steps) [field] = update(field, msg);
  assert.deepEqual(update(field, { kind: "NumberFieldLeave", field: "gain" })[1], toCamera({ SetGain: 2.5 }));
});

test("a number field sends on leaving only when a number was typed into it since it got the focus", () => {
  const gain = (value: number): Msg => ({ kind: "ChangeLocalGainMsg", value });
  const exposure = (value: number): Msg => ({ kind: "ChangeLocalExposureTimeMsg", value });
  const focus = (field: NumberField): Msg => ({ kind: "NumberFieldFocus", field });
  const leave = (field: NumberField): Msg => ({ kind: "NumberFieldLeave", field });
  const cases: [string, Msg[], Cmd[]][] = [
    ["gain: in and out", [focus("gain"), leave("gain")], []],
    ["exposure: in and out", [focus("exposure_time"), leave("exposure_time")], []],
    ["gain: typed", [focus("gain"), gain(4), leave("gain")], toCamera({ SetGain: 4 })],
    ["exposure: typed", [focus("exposure_time"), exposure(800), leave("exposure_time")], toCamera({ SetExposureTime: 800 })],
    ["gain: typed back to its number", [focus("gain"), gain(4), gain(1), leave("gain")], toCamera({ SetGain: 1 })],
    ["gain: typed the number it shows", [focus("gain"), gain(1), leave("gain")], toCamera({ SetGain: 1 })],
    ["gain: text that is no number", [focus("gain"), { kind: "BadUserInput" }, leave("gain")], []],
    ["gain: left without a focus", [gain(4), leave("gain")], []],
    ["gain: focus went to the other field", [focus("exposure_time"), gain(4), leave("gain")], []],
    ["gain: sent, then in and out", [focus("gain"), gain(4), leave("gain"), focus("gain"), leave("gain")], toCamera({ SetGain: 4 })],
    ["gain: sent, then changed again", [focus("gain"), gain(4), leave("gain"), focus("gain"), gain(0), leave("gain")],
      [...toCamera({ SetGain: 4 }), ...toCamera({ SetGain: 0 })]],
    ["both fields in turn", [focus("gain"), gain(2), leave("gain"), focus("exposure_time"), leave("exposure_time")],
      toCamera({ SetGain: 2 })],
  ];
  for (const [what, messages, expected] of cases) {
    let model = initialModel(false);
    const sent: Cmd[] = [];
    for (const msg of messages) {
      const [next, cmds] = update(model, msg);
      model = next;
      sent.push(...cmds);
    }
    assert.deepEqual(sent, expected, what);
    assert.equal(model.number_focus, null, what);
  }
  // Focusing and leaving touch nothing but the focus record.
  const model = { ...initialModel(false), local_gain: 3 };
  const [focused] = update(model, focus("gain"));
  assert.deepEqual(focused, { ...model, number_focus: { field: "gain", edited: false } });
  assert.deepEqual(update(focused, leave("gain")), [model, []]);
});

test("messages that only send leave the model alone", () => {
  const model = { ...initialModel(false), local_name: "a.fmf", current_exp_config: "x: 1" };
  const cases: [Msg, Cmd[]][] = [
    [{ kind: "SetNameOnServer" }, toCamera({ SetFormatStr: "a.fmf" })],
    [{ kind: "SetExpConfigOnServer" }, toCamera({ CamArgSetExpConfig: "x: 1" })],
    [{ kind: "SetOnServer", arg: { SetGain: 3 } }, toCamera({ SetGain: 3 })],
    [{ kind: "ResetBackground" }, [{ kind: "callback", name: "reset_background", args: null }]],
    [{ kind: "ShowLiveView" }, [{ kind: "show_live_view" }]],
    [{ kind: "CallbackDone" }, []],
  ];
  for (const [msg, cmds] of cases) {
    const [next, sent] = update(model, msg);
    assert.equal(next, model, msg.kind);
    assert.deepEqual(sent, cmds, msg.kind);
  }
});

test("the slider sets the pace and the rate given to the glue", () => {
  for (const [value, rate] of [[1, 0.1], [10, 1], [100, 10], [101, 10.1]]) {
    const [model, cmds] = update(initialModel(true), { kind: "SliderChange", value });
    assert.equal(model.framerate10, value);
    assert.deepEqual(cmds, [{ kind: "set_max_framerate", rate }]);
  }
  const [rotated] = update(initialModel(true), { kind: "ToggleRotateState", value: true });
  assert.equal(rotated.rotate_image, true);
});

test("stream state numbers map to states; others are a failure", () => {
  assert.deepEqual(readyStateMsg(0), { kind: "NewReadyState", ready_state: "Connecting" });
  assert.deepEqual(readyStateMsg(1), { kind: "NewReadyState", ready_state: "Open" });
  assert.deepEqual(readyStateMsg(2), { kind: "NewReadyState", ready_state: "Closed" });
  for (const code of [3, -1, 1.5]) {
    assert.deepEqual(readyStateMsg(code), { kind: "FailedDecode", error: "unknown ReadyState code" });
  }
  assert.equal(initialServerState().is_recording, false);
});
