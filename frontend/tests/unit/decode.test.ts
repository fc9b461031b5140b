import assert from "node:assert/strict";
import { test } from "node:test";
import { decodeSharedState } from "../../src/app/decode";
import { serverRecord } from "./fixtures";

test("a complete record is read as sent, extra keys ignored", () => {
  const record = { ...serverRecord(), recording_filename: "movie1.fmf", extra: 1 };
  const result = decodeSharedState(JSON.stringify(record));
  assert.ok(result.ok);
  const { extra: _ignored, ...expected } = record;
  assert.deepEqual(result.state, expected);
});

test("a record without any one of its keys is refused naming that key", () => {
  for (const key of Object.keys(serverRecord())) {
    const record = serverRecord();
    delete record[key];
    const result = decodeSharedState(JSON.stringify(record));
    assert.ok(!result.ok, key);
    assert.match(result.error, new RegExp(`field named \`${key}\``), key);
  }
});

type Change = [what: string, change: (r: any) => void, error: string];

const REFUSED: Change[] = [
  ["unknown frame rate", (r) => (r.recording_framerate = "Fps3"), "Could not parse FrameRate"],
  ["frame rate of another case", (r) => (r.recording_framerate = "fps20"), "Could not parse FrameRate"],
  ["unknown gain auto mode", (r) => (r.gain_auto = "on"), "Could not parse AutoMode"],
  ["unknown exposure auto mode", (r) => (r.exposure_auto = "Always"), "Could not parse AutoMode"],
  ["unknown trigger mode", (r) => (r.trigger_mode = "off"), "Could not parse TriggerMode"],
  ["unknown trigger selector", (r) => (r.trigger_selector = "LineStart"), "Could not parse TriggerSelector"],
  ["enumeration as a number", (r) => (r.recording_framerate = 3), "Expecting a STRING"],
  ["switch as text", (r) => (r.is_recording = "true"), "Expecting a BOOL"],
  ["switch as number", (r) => (r.is_saving_tracking = 1), "Expecting a BOOL"],
  ["width with a fraction", (r) => (r.image_width = 640.5), "Expecting an INT"],
  ["height as text", (r) => (r.image_height = "480"), "Expecting an INT"],
  ["frame rate as null", (r) => (r.measured_fps = null), "Expecting a FLOAT"],
  ["gain value as text", (r) => (r.gain.current = "1"), "Expecting a FLOAT"],
  ["gain without minimum", (r) => delete r.gain.min, "field named `min`"],
  ["exposure unit as null", (r) => (r.exposure_time.unit = null), "Expecting a STRING"],
  ["file name as number", (r) => (r.recording_filename = 3), "Expecting a STRING or null"],
  ["config error as number", (r) => (r.last_set_exp_config.error_message = 5), "Expecting a STRING or null"],
  ["config without buf", (r) => delete r.last_set_exp_config.buf, "field named `buf`"],
  ["gain as a list", (r) => (r.gain = [1, 0, 2]), "Expecting an OBJECT"],
];

test("a record with a value of the wrong kind is refused whole", () => {
  for (const [what, change, error] of REFUSED) {
    const record = serverRecord();
    change(record);
    const result = decodeSharedState(JSON.stringify(record));
    assert.ok(!result.ok, what);
    assert.ok(result.error.includes(error), `${what}: ${result.error}`);
  }
});

test("the failure names where the bad value sits and shows it", () => {
  const record = serverRecord();
  record.recording_framerate = "Fps3";
  const result = decodeSharedState(JSON.stringify(record));
  assert.ok(!result.ok);
  assert.equal(result.error, 'Problem with the value at json.recording_framerate:\n\n    "Fps3"\n\nCould not parse FrameRate');
});

test("text that is not a JSON object is refused", () => {
  for (const text of ["", "{", "null", "[]", "42", '"x"']) {
    const result = decodeSharedState(text);
    assert.ok(!result.ok, text);
    assert.match(result.error, /not valid JSON|Expecting an OBJECT/, text);
  }
});

test("every enumeration value the server writes is accepted", () => {
  const values: [string, string[]][] = [
    ["recording_framerate", ["Maximum", "Fps1", "Fps2", "Fps5", "Fps10", "Fps20", "Fps100"]],
    ["gain_auto", ["Off", "Once", "Continuous"]],
    ["exposure_auto", ["Off", "Once", "Continuous"]],
    ["trigger_mode", ["On", "Off"]],
    ["trigger_selector", ["AcquisitionStart", "FrameStart", "FrameBurstStart"]],
  ];
  for (const [key, names] of values) {
    for (const name of names) {
      const result = decodeSharedState(JSON.stringify({ ...serverRecord(), [key]: name }));
      assert.ok(result.ok && (result.state as any)[key] === name, `${key}=${name}`);
    }
  }
});
