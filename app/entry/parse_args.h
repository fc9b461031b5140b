#pragma once
// The command line and the environment read into the run configuration.
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/entry/config.h"
#include "app/error/tarsio_error.h"
#include "common/cli.h"
#include "common/result.h"

namespace app {

// Looks up one environment variable.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The process environment.
std::optional<std::string> process_env(const std::string& name);

// The command line as data: `args` with the program path first, `env` for
// JWT_SECRET and HOME, `sdk_version` the camera SDK's version text. Gives
// the Config, the parser's own answer (help, version or usage error with
// its exit status), or the error for the report.
q2::Result<std::variant<Config, q2::cli::Exit>, TarsioError> parse_command_line(std::vector<std::string> args,
                                                                                const EnvLookup& env,
                                                                                const std::string& sdk_version);

// The process's command line: the Config, or the parser's own answer, which
// the caller writes out (help and version on standard output with status 0,
// a usage error on standard error with status 1) before it ends the run.
q2::Result<std::variant<Config, q2::cli::Exit>, TarsioError> parse_args(int argc, char** argv);

// Writes the parser's answer where it belongs (standard output for status
// 0, standard error otherwise) and gives its exit status.
int write_parser_answer(const q2::cli::Exit& answer);

// "0.1.11+<revision> (with Basler Pylon <sdk version>)".
std::string long_version_text(const std::string& sdk_version);

// "~" or a leading "~/" replaced by the home directory; anything else as is.
std::string expand_home(const std::string& path, const EnvLookup& env);

}  // namespace app
