// STUB until the start-up sequence is built: the camera server is not part
// of this build yet, so a run ends at once with an error saying so.
#include "tarsio/run.h"

namespace tarsio {

q2::Status<TarsioError> run(Config) { return q2::Err(TarsioError("the camera server is not built yet")); }

}  // namespace tarsio
