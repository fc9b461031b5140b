/*
 * Builds the option table, runs the generic parser over the arguments after the program path and
 * turns the matches into a Config. The JWT secret comes from the option or the environment, and a
 * leading tilde of the CSV directory is expanded through HOME or the password database. The
 * environment lookup is a parameter; parse_args binds it to the process environment and the camera
 * SDK's version text.
 */
#include "app/entry/parse_args.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "app/entry/app_info.h"
#include "app/entry/listen_address.h"
#include "app/entry/sdk_version.h"
#include "common/int_parse.h"
#include "common/utf8_error.h"

namespace app {
namespace {

const char kNoSecret[] = "The --jwt-secret argument must be passed or the JWT_SECRET environment variable must be set.";

// The options that have a default (the template, the listener address and the CSV directory) are
// later read with an unchecked dereference of value_of, which relies on the parser filling in
// those defaults.
q2::cli::Command command(const std::string& sdk_version) {
  q2::cli::Command cmd{APP_NAME(), long_version_text(sdk_version), {}};
  auto& a = cmd.args;
  a.push_back({"JWT_SECRET",
               "jwt-secret",
               true,
               std::nullopt,
               "Specifies the JWT secret. Falls back to the JWT_SECRET environment variable if unspecified.",
               {}});
  a.push_back({"no_browser", "no-browser", false, std::nullopt, "Prevent auto-opening of browser", {"browser"}});
  a.push_back({"browser", "browser", false, std::nullopt, "Force auto-opening of browser", {"no_browser"}});
  a.push_back({"fmf_filename_template",
               "fmf_filename_template",
               true,
               "movie%Y%m%d_%H%M%S.fmf",
               "Set the initial filename template of the destination to be saved to.",
               {}});
  a.push_back(
      {"http_server_addr", "http-server-addr", true, "127.0.0.1:3440", "The port to open the HTTP server.", {}});
  a.push_back({"csv_save_dir", "csv-save-dir", true, "~/DATA", "The directory in which to save CSV data files.", {}});
  a.push_back({"camera_name", "camera-name", true, std::nullopt, "The name of the desired camera.", {}});
  for (auto& tracker : tracker::add_tracker_config_arg()) a.push_back(std::move(tracker));
  a.push_back({"sched_policy",
               "sched-policy",
               true,
               std::nullopt,
               "The scheduler policy (integer, e.g. SCHED_FIFO is 1). Requires also sched-priority.",
               {}});
  a.push_back({"sched_priority",
               "sched-priority",
               true,
               std::nullopt,
               "The scheduler priority (integer, e.g. 99). Requires also sched-policy.",
               {}});
  return cmd;
}

// A set, non-empty HOME wins; otherwise the password entry of the real user id is read.
std::optional<std::string> home_dir(const EnvLookup& env) {
  if (auto home = env("HOME"); home && !home->empty()) return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when there is no fixed limit, so a 16384-byte buffer is used then.
  std::string buf(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
    return std::string(found->pw_dir);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> process_env(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

std::string long_version_text(const std::string& sdk_version) {
  return fmt::format("{}.{}.{}+{} (with Basler Pylon {})", kVersionMajor, kVersionMinor, kVersionPatch,
                     build_revision(), sdk_version);
}

std::string expand_home(const std::string& path, const EnvLookup& env) {
  // Only "~" or "~/..." expand, and "~user/x" is left as is. With HOME=/home/a, "~/DATA" becomes
  // "/home/a/DATA", since substr(1) keeps the slash.
  if (path != "~" && path.rfind("~/", 0) != 0) return path;
  auto home = home_dir(env);
  if (!home) return path;
  return *home + path.substr(1);
}

q2::Result<std::variant<Config, q2::cli::Exit>, TarsioError> parse_command_line(std::vector<std::string> args,
                                                                                const EnvLookup& env,
                                                                                const std::string& sdk_version) {
  // Remapping arguments of the ROS link, which reads them itself (the
  // program path stays, whatever its name).
  if (!args.empty())
    args.erase(std::remove_if(args.begin() + 1, args.end(), [](const std::string& a) { return a.rfind("__", 0) == 0; }),
               args.end());
  // The SDK text goes into the version line, so bytes that are not UTF-8 stop parsing before the
  // command is built.
  Q2_TRY_VOID(q2::check_utf8(sdk_version));
  const q2::cli::Command cmd = command(sdk_version);
  // The program path is skipped; an empty args vector is passed on empty.
  auto parsed = q2::cli::parse(cmd, std::vector<std::string>(args.begin() + (args.empty() ? 0 : 1), args.end()));
  // Help, version and usage errors return as a value, not as an error, and carry their exit
  // status.
  if (auto* exit = std::get_if<q2::cli::Exit>(&parsed)) return std::variant<Config, q2::cli::Exit>(std::move(*exit));
  const auto& m = std::get<q2::cli::Matches>(parsed);

  Config cfg;
  // An empty secret is refused like a missing one; the option wins over the variable.
  std::optional<std::string> secret = m.value_of("JWT_SECRET");
  if (!secret) {
    secret = env("JWT_SECRET");
    // A JWT_SECRET environment value that is not valid UTF-8 counts as unset.
    if (secret && !q2::check_utf8(*secret).ok()) secret.reset();
  }
  if (!secret || secret->empty()) return q2::Err(TarsioError(kNoSecret));
  cfg.jwt_secret = std::move(*secret);

  cfg.fmf_filename_template = *m.value_of("fmf_filename_template");
  cfg.camera_name = m.value_of("camera_name");
  cfg.csv_save_dir = expand_home(*m.value_of("csv_save_dir"), env);
  cfg.http_server_addr = *m.value_of("http_server_addr");
  // The listener address is only checked for resolving here; Config keeps it as text.
  Q2_TRY_VOID(check_listen_address(cfg.http_server_addr));
  // With neither flag, no_browser is true; opening the browser needs --browser without
  // --no-browser.
  cfg.no_browser = m.is_present("no_browser") || !m.is_present("browser");
  Q2_TRY(cfg.tracker_cfg, tracker::tracking_config_from_matches(m));

  auto policy = m.value_of("sched_policy");
  auto priority = m.value_of("sched_priority");
  // The scheduler values must come both or neither, and each must parse as a 32-bit integer:
  // --sched-policy 1 --sched-priority 99 gives SchedSettings{1, 99}.
  if (policy && priority) {
    Q2_TRY(int32_t pol, q2::parse_int<int32_t>(*policy));
    Q2_TRY(int32_t pri, q2::parse_int<int32_t>(*priority));
    cfg.sched = SchedSettings{pol, pri};
  } else if (policy || priority) {
    return q2::Err(tarsio_error("Set --sched-policy if and only if --sched-priority also set."));
  }
  return std::variant<Config, q2::cli::Exit>(std::move(cfg));
}

q2::Result<std::variant<Config, q2::cli::Exit>, TarsioError> parse_args(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return parse_command_line(std::move(args), process_env, sdk_version_text());
}

int write_parser_answer(const q2::cli::Exit& answer) {
  // Status 0 goes to standard output and any other status to standard error. The flush puts the
  // text out before the caller ends the run.
  std::FILE* out = answer.status == 0 ? stdout : stderr;
  std::fwrite(answer.text.data(), 1, answer.text.size(), out);
  std::fflush(out);
  return answer.status;
}

}  // namespace app
