// A state record as the server writes it.

export function serverRecord(): Record<string, unknown> {
  return {
    is_recording: false,
    format_str: "movie%Y%m%d_%H%M%S.fmf",
    camera_name: "Emulated-Mono8 (emu-0)",
    recording_filename: null,
    recording_framerate: "Fps20",
    gain_auto: "Off",
    gain: { name: "Gain", unit: "dB", current: 2.5, min: 0.0, max: 24.0 },
    exposure_auto: "Continuous",
    exposure_time: { name: "Exposure time", unit: "\u03bcsec", current: 10000.0, min: 20.0, max: 1000000.0 },
    trigger_mode: "Off",
    trigger_selector: "FrameStart",
    image_width: 1280,
    image_height: 1024,
    is_tracking: true,
    do_quit: false,
    measured_fps: 99.5,
    is_saving_tracking: false,
    last_set_exp_config: { buf: "a: 1\n", error_message: null },
    actual_exp_config_yaml: "a: 1\n",
  };
}
