/*
 * Writes a TrackingConfig as a block YAML mapping, one entry per field, in the order and under the
 * names of kTrackingConfigFields, the same tables the reader matches keys against. Floats go
 * through float_scalar, booleans through bool_scalar, integers as decimal text, and the polarity
 * as its variant name.
 */
#include <string>
#include <type_traits>
#include <variant>

#include "common/yaml_text.h"
#include "tracker/config_yaml.h"

namespace tracker {

std::string serialize_tracking_config(const TrackingConfig& c) {
  using namespace q2::yaml;
  BlockWriter w;
  auto num = [](unsigned v) { return std::to_string(v); };
  auto f32 = [](float v) { return float_scalar(static_cast<double>(v)); };
  const auto* f = kTrackingConfigFields;
  w.entry(0, f[0], bool_scalar(c.do_update_background_model));
  w.entry(0, f[1], kContrastPolarityNames[static_cast<size_t>(c.polarity)]);
  w.entry(0, f[2], f32(c.alpha));
  w.entry(0, f[3], f32(c.n_sigma));
  w.entry(0, f[4], num(c.bright_non_gaussian_cutoff));
  w.entry(0, f[5], num(c.bright_non_gaussian_replacement));
  w.entry(0, f[6], num(c.bg_update_interval));
  w.entry(0, f[7], num(c.diff_threshold));
  w.entry(0, f[8], f32(c.threshold_fraction));
  w.entry(0, f[9], bool_scalar(c.use_cmp));
  w.entry(0, f[10], num(c.max_num_points));
  w.entry(0, f[11], num(c.feature_window_size));
  w.entry(0, f[12], f32(c.clear_fraction));
  w.entry(0, f[13], num(c.despeckle_threshold));
  // A circle region becomes a one-entry map keyed by the second shape name, whose value is the map
  // of center and radius. Any other region is the first shape name as a plain scalar, which the
  // reader maps back to Everything.
  if (const auto* circle = std::get_if<CircleParams>(&c.valid_region)) {
    w.open(0, f[14]);
    w.open(1, kShapeNames[1]);
    w.entry(2, kCircleParamsFields[0], num(circle->center_x));
    w.entry(2, kCircleParamsFields[1], num(circle->center_y));
    w.entry(2, kCircleParamsFields[2], num(circle->radius));
  } else {
    w.entry(0, f[14], kShapeNames[0]);
  }
  return std::move(w).text();
}

}  // namespace tracker
