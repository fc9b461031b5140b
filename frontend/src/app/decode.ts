// Strict reading of the state record: every key must be there with a value
// of the right kind, or the whole record is refused with a readable reason.

import {
  AUTO_MODES,
  AutoMode,
  ExpConfigSubmission,
  RECORDING_FPS,
  RangedValue,
  RecordingFps,
  SharedState,
  TRIGGER_MODES,
  TRIGGER_SELECTORS,
  TriggerMode,
  TriggerSelector,
} from "./state";

class DecodeError extends Error {
  constructor(
    readonly path: string,
    readonly value: unknown,
    readonly reason: string,
  ) {
    super(reason);
  }
}

type Decoder<T> = (value: unknown, path: string) => T;

const MAX_SHOWN_VALUE = 200;

function shown(value: unknown): string {
  let text: string;
  try {
    text = value === undefined ? "undefined" : JSON.stringify(value);
  } catch {
    text = String(value);
  }
  return text.length > MAX_SHOWN_VALUE ? text.slice(0, MAX_SHOWN_VALUE) + "..." : text;
}

const str: Decoder<string> = (v, p) => {
  if (typeof v !== "string") throw new DecodeError(p, v, "Expecting a STRING");
  return v;
};

const bool: Decoder<boolean> = (v, p) => {
  if (typeof v !== "boolean") throw new DecodeError(p, v, "Expecting a BOOL");
  return v;
};

const float: Decoder<number> = (v, p) => {
  if (typeof v !== "number" || !Number.isFinite(v)) throw new DecodeError(p, v, "Expecting a FLOAT");
  return v;
};

const int: Decoder<number> = (v, p) => {
  if (typeof v !== "number" || !Number.isInteger(v)) throw new DecodeError(p, v, "Expecting an INT");
  return v;
};

function nullable<T>(inner: Decoder<T>, what: string): Decoder<T | null> {
  return (v, p) => {
    if (v === null) return null;
    try {
      return inner(v, p);
    } catch (e) {
      if (e instanceof DecodeError) throw new DecodeError(p, v, `Expecting ${what} or null`);
      throw e;
    }
  };
}

function oneOf<T extends string>(names: readonly T[], typeName: string): Decoder<T> {
  return (v, p) => {
    const s = str(v, p);
    if (!(names as readonly string[]).includes(s)) throw new DecodeError(p, v, `Could not parse ${typeName}`);
    return s as T;
  };
}

type Fields<T> = { [K in keyof T]: Decoder<T[K]> };

/** An object decoder that requires every listed key; other keys are ignored. */
function object<T>(fields: Fields<T>): Decoder<T> {
  return (v, p) => {
    if (typeof v !== "object" || v === null || Array.isArray(v)) {
      throw new DecodeError(p, v, "Expecting an OBJECT");
    }
    const record = v as Record<string, unknown>;
    const out: Partial<T> = {};
    for (const key of Object.keys(fields) as (keyof T & string)[]) {
      if (!Object.prototype.hasOwnProperty.call(record, key)) {
        throw new DecodeError(p, v, `Expecting an OBJECT with a field named \`${key}\``);
      }
      out[key] = fields[key](record[key], `${p}.${key}`);
    }
    return out as T;
  };
}

const rangedValue: Decoder<RangedValue> = object<RangedValue>({
  name: str,
  unit: str,
  current: float,
  min: float,
  max: float,
});

const expConfigSubmission: Decoder<ExpConfigSubmission> = object<ExpConfigSubmission>({
  buf: str,
  error_message: nullable(str, "a STRING"),
});

const sharedState: Decoder<SharedState> = object<SharedState>({
  is_recording: bool,
  format_str: str,
  camera_name: str,
  recording_filename: nullable(str, "a STRING"),
  recording_framerate: oneOf<RecordingFps>(RECORDING_FPS, "FrameRate"),
  gain_auto: oneOf<AutoMode>(AUTO_MODES, "AutoMode"),
  gain: rangedValue,
  exposure_auto: oneOf<AutoMode>(AUTO_MODES, "AutoMode"),
  exposure_time: rangedValue,
  trigger_mode: oneOf<TriggerMode>(TRIGGER_MODES, "TriggerMode"),
  trigger_selector: oneOf<TriggerSelector>(TRIGGER_SELECTORS, "TriggerSelector"),
  image_width: int,
  image_height: int,
  is_tracking: bool,
  do_quit: bool,
  measured_fps: float,
  is_saving_tracking: bool,
  last_set_exp_config: expConfigSubmission,
  actual_exp_config_yaml: str,
});

export type DecodeResult = { ok: true; state: SharedState } | { ok: false; error: string };

/** Reads the raw text of one state event. */
export function decodeSharedState(text: string): DecodeResult {
  let json: unknown;
  try {
    json = JSON.parse(text);
  } catch (e) {
    return { ok: false, error: `This is not valid JSON! ${(e as Error).message}` };
  }
  try {
    return { ok: true, state: sharedState(json, "json") };
  } catch (e) {
    if (!(e instanceof DecodeError)) throw e;
    return {
      ok: false,
      error: `Problem with the value at ${e.path}:\n\n    ${shown(e.value)}\n\n${e.reason}`,
    };
  }
}
