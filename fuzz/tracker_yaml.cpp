// The tracker's YAML configuration: the configuration file and the
// browser's submissions. A text that reads must write back into a text that
// reads to the same record (compared as written: NaN is never equal).
#include "fuzz_support.h"
#include "tracker/config_yaml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  q2_fuzz::LogLines log;
  auto cfg = tracker::deserialize_tracking_config(q2_fuzz::as_text(data, size));
  if (!cfg.ok()) {
    (void)cfg.error().description();
    (void)cfg.error().display();
    (void)cfg.error().diagnostic();
    return 0;
  }
  std::string text = tracker::serialize_tracking_config(*cfg);
  auto again = tracker::deserialize_tracking_config(text);
  q2_fuzz::check(again.ok(), "a written configuration reads back");
  q2_fuzz::check(tracker::serialize_tracking_config(*again) == text, "a written configuration reads back unchanged");
  return 0;
}
