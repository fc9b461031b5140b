/*
 * Drives app::parse_command_line with argument vectors, a fake environment and an SDK version
 * string, and checks its three outcomes. It can return a Config, an Exit carrying a status and
 * text to print for help, version or usage errors, or an error whose report text is compared
 * exactly. Most rows start from defaults() and change only the fields a flag should touch, so any
 * other field that moves shows up in expect_config. Rows also fix which problem is reported first
 * when several are present, and how home paths, remapping arguments and the tracker YAML file are
 * handled.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "app/entry/app_info.h"
#include "app/entry/parse_args.h"
#include "common/testing/temp_dir.h"
#include "tracker/config_yaml.h"

namespace {

using app::Config;
using app::SchedSettings;
using Env = std::map<std::string, std::string>;

// Wraps a fixed map as the environment lookup. The lambda captures its own copy of the map, so the
// returned function stays valid after a temporary Env passed in is gone.
app::EnvLookup lookup(const Env& env) {
  return [env](const std::string& name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

// A usable secret and a HOME. HOME is what the default CSV directory in defaults() is expanded
// against.
const Env kEnv = {{"JWT_SECRET", "env-secret"}, {"HOME", "/home/op"}};

// The expected result for kEnv with no flags: the secret from the environment, the documented
// defaults, the CSV directory as ~/DATA expanded against HOME, and no_browser set. The browser
// therefore stays closed unless --browser is given, and --no-browser alone changes nothing.
Config defaults() {
  Config c;
  c.jwt_secret = "env-secret";
  c.http_server_addr = "127.0.0.1:3440";
  c.fmf_filename_template = "movie%Y%m%d_%H%M%S.fmf";
  c.csv_save_dir = "/home/op/DATA";
  c.no_browser = true;
  return c;
}

// Builds a defaults() copy altered by f, so each row states only what its flags change.
template <class F>
Config with(F f) {
  Config c = defaults();
  f(c);
  return c;
}

struct Row {
  std::vector<std::string> args;  // after the program path
  Env env;
  std::optional<Config> config;
  // This is compared with q2::error_report output, which starts with "Error: " and ends with a
  // newline.
  std::string error;  // the report when config is absent
};

// Compares field by field rather than the whole Config, so a failure names both the field and the
// row, whose label is its arguments joined as [a][b].
void expect_config(const Config& got, const Config& want, const std::string& label) {
  EXPECT_EQ(got.jwt_secret, want.jwt_secret) << label;
  EXPECT_EQ(got.camera_name, want.camera_name) << label;
  EXPECT_EQ(got.http_server_addr, want.http_server_addr) << label;
  EXPECT_EQ(got.fmf_filename_template, want.fmf_filename_template) << label;
  EXPECT_EQ(got.csv_save_dir, want.csv_save_dir) << label;
  EXPECT_EQ(got.tracker_cfg, want.tracker_cfg) << label;
  EXPECT_EQ(got.sched, want.sched) << label;
  EXPECT_EQ(got.no_browser, want.no_browser) << label;
}

TEST(ParseArgs, CommandLineAsData) {
  // Every row with a missing or unusable secret shares this report. That covers no JWT_SECRET, an
  // empty value from either source, and an environment value holding a byte that is not valid
  // UTF-8.
  const std::string no_secret =
      "Error: The --jwt-secret argument must be passed or the JWT_SECRET environment variable must be set.\n";
  // Either scheduler option alone is an error. Given together, both integers are stored as
  // SchedSettings{policy, priority}.
  const std::string sched_pair = "Error: TarsioError: Set --sched-policy if and only if --sched-priority also set.\n";
  // Here the address option only has to look like host:port. A name such as localhost is kept as
  // text, while a missing port or one above 65535 is refused, each with its own message. Tilde
  // expansion applies only to a leading ~ alone or ~/, while ~user and a ~ later in the path stay
  // literal. Remapping arguments of the form name:=value are dropped from any position.
  const Row rows[] = {
      {{}, kEnv, defaults(), ""},
      {{}, {{"HOME", "/home/op"}}, std::nullopt, no_secret},
      {{}, {{"JWT_SECRET", ""}, {"HOME", "/h"}}, std::nullopt, no_secret},
      {{"--jwt-secret", ""}, kEnv, std::nullopt, no_secret},
      {{}, {{"JWT_SECRET", "s\xff"}}, std::nullopt, no_secret},
      {{"--jwt-secret", "opt"}, kEnv, with([](Config& c) { c.jwt_secret = "opt"; }), ""},
      {{"--jwt-secret=opt"}, {{"HOME", "/home/op"}}, with([](Config& c) { c.jwt_secret = "opt"; }), ""},
      {{"--browser"}, kEnv, with([](Config& c) { c.no_browser = false; }), ""},
      {{"--no-browser"}, kEnv, defaults(), ""},
      {{"--camera-name", "Basler-1", "--fmf_filename_template", "m%H.fmf"},
       kEnv,
       with([](Config& c) {
         // Both values are stored as given. The template option is spelled with underscores,
         // unlike the hyphenated options.
         c.camera_name = "Basler-1";
         c.fmf_filename_template = "m%H.fmf";
       }),
       ""},
      {{"--http-server-addr", "localhost:8080"},
       kEnv,
       with([](Config& c) { c.http_server_addr = "localhost:8080"; }),
       ""},
      {{"--http-server-addr", "[::1]:80"}, kEnv, with([](Config& c) { c.http_server_addr = "[::1]:80"; }), ""},
      {{"--http-server-addr", "127.0.0.1"}, kEnv, std::nullopt, "Error: invalid socket address\n"},
      {{"--http-server-addr", "127.0.0.1:70000"}, kEnv, std::nullopt, "Error: invalid port value\n"},
      // home-directory expansion
      {{"--csv-save-dir", "~"}, kEnv, with([](Config& c) { c.csv_save_dir = "/home/op"; }), ""},
      {{"--csv-save-dir", "~/a/b"}, kEnv, with([](Config& c) { c.csv_save_dir = "/home/op/a/b"; }), ""},
      {{"--csv-save-dir", "~op/x"}, kEnv, with([](Config& c) { c.csv_save_dir = "~op/x"; }), ""},
      {{"--csv-save-dir", "data/~/x"}, kEnv, with([](Config& c) { c.csv_save_dir = "data/~/x"; }), ""},
      {{"--csv-save-dir", "/abs"}, kEnv, with([](Config& c) { c.csv_save_dir = "/abs"; }), ""},
      // remapping arguments are set aside wherever they stand
      {{"__name:=cam", "--browser", "__ns:=/x"}, kEnv, with([](Config& c) { c.no_browser = false; }), ""},
      // scheduler
      {{"--sched-policy", "1", "--sched-priority", "99"},
       kEnv,
       with([](Config& c) {
         // The policy and priority pass through unchanged, policy first.
         c.sched = SchedSettings{1, 99};
       }),
       ""},
      {{"--sched-policy=+5", "--sched-priority", "-1"},
       kEnv,
       with([](Config& c) {
         // A leading + and a negative priority both parse, so neither value is range-checked here.
         // 2147483648, one past the largest 32-bit int, is refused in a later row.
         c.sched = SchedSettings{5, -1};
       }),
       ""},
      {{"--sched-policy", "1"}, kEnv, std::nullopt, sched_pair},
      {{"--sched-priority", "1"}, kEnv, std::nullopt, sched_pair},
      {{"--sched-policy", "x", "--sched-priority", "y"}, kEnv, std::nullopt, "Error: invalid digit found in string\n"},
      {{"--sched-policy", "1", "--sched-priority="},
       kEnv,
       std::nullopt,
       "Error: cannot parse integer from empty string\n"},
      {{"--sched-policy", "2147483648", "--sched-priority", "1"},
       kEnv,
       std::nullopt,
       "Error: number too large to fit in target type\n"},
      // the first problem in order is the one reported
      {{"--sched-policy", "1", "--http-server-addr", "nowhere"}, {}, std::nullopt, no_secret},
      {{"--sched-policy", "1", "--http-server-addr", "nowhere"}, kEnv, std::nullopt, "Error: invalid socket address\n"},
  };
  // The last two rows pin the order of checks. The missing secret is reported before the bad
  // address, and the bad address before the unpaired --sched-policy.
  for (const Row& row : rows) {
    std::string label;
    for (auto& a : row.args) label += "[" + a + "]";
    // A program path is put first as argv[0], and parse_command_line never treats it as an option
    // or a remapping argument.
    std::vector<std::string> args = {"/usr/bin/quillet2-pylon"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    // The last argument is the SDK version text, which parse_command_line checks and puts into the
    // version line.
    auto out = app::parse_command_line(args, lookup(row.env), "5.0.9");
    if (row.config) {
      ASSERT_TRUE(out.ok()) << label << ": " << out.error().display();
      // An Exit in place of a Config means help, version or a usage error, and its text is printed
      // to explain the failure.
      ASSERT_TRUE(std::holds_alternative<Config>(*out)) << label << ": " << std::get<q2::cli::Exit>(*out).text;
      expect_config(std::get<Config>(*out), *row.config, label);
    } else {
      ASSERT_FALSE(out.ok()) << label;
      EXPECT_EQ(q2::error_report(out.error()), row.error) << label;
    }
  }
}

// The form of a usage error: the message, the usage line and a hint, ending with one newline.
std::string usage_error(const std::string& message) {
  return "error: " + message + "\n\nUSAGE:\n    quillet2-pylon [FLAGS] [OPTIONS]\n\nFor more information try --help\n";
}

// Status 0 comes from --version and -V, even after a remapping argument. Status 1 comes from
// --browser with --no-browser in either order, with the later one named as the offender, from a
// remapping-like argument with a leading -- or a single _, and from a value option given last with
// no value.
TEST(ParseArgs, ParserAnswers) {
  struct ExitRow {
    std::vector<std::string> args;
    q2::cli::Exit exit;
  };
  // The version line is the app name, the app version with the build revision, and the SDK version
  // passed in.
  const std::string version =
      "quillet2-pylon 0.1.11+" + std::string(app::build_revision()) + " (with Basler Pylon 5.0.9)\n";
  const ExitRow rows[] = {
      {{"--version"}, {0, version}},
      {{"-V"}, {0, version}},
      {{"__log:=/x", "--version"}, {0, version}},
      {{"--browser", "--no-browser"}, {1, usage_error("The argument '--no-browser' cannot be used with '--browser'")}},
      {{"--no-browser", "--browser"}, {1, usage_error("The argument '--browser' cannot be used with '--no-browser'")}},
      {{"--__name:=x"},
       {1, usage_error("Found argument '--__name:=x' which wasn't expected, or isn't valid in this context")}},
      {{"_x"}, {1, usage_error("Found argument '_x' which wasn't expected, or isn't valid in this context")}},
      {{"--tracker-config"},
       {1, usage_error("The argument '--tracker-config <tracker_config>' requires a value but none was supplied")}},
      {{"--camera-name"},
       {1, usage_error("The argument '--camera-name <camera_name>' requires a value but none was supplied")}},
  };
  for (const auto& row : rows) {
    std::vector<std::string> args = {"quillet2-pylon"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    // Help and version need no secret.
    auto out = app::parse_command_line(args, lookup({}), "5.0.9");
    // Every row must succeed with an Exit under an empty environment, so usage errors are also
    // found before the secret is looked up.
    ASSERT_TRUE(out.ok()) << row.args[0];
    ASSERT_TRUE(std::holds_alternative<q2::cli::Exit>(*out)) << row.args[0];
    EXPECT_EQ(std::get<q2::cli::Exit>(*out), row.exit) << row.args[0];
  }
}

TEST(ParseArgs, ProgramPathIsNeverSetAside) {
  // The program path starts with two underscores yet is not set aside, so --browser is still
  // parsed as the first option.
  auto out = app::parse_command_line({"__odd-name", "--browser"}, lookup(kEnv), "5.0.9");
  ASSERT_TRUE(out.ok());
  ASSERT_TRUE(std::holds_alternative<Config>(*out));
  EXPECT_FALSE(std::get<Config>(*out).no_browser);
}

TEST(ParseArgs, HelpText) {
  // Help returns status 0 with no environment at all. The expected text also fixes column
  // alignment and the order of options.
  auto out = app::parse_command_line({"quillet2-pylon", "--help"}, lookup({}), "5.0.9");
  ASSERT_TRUE(out.ok());
  auto& exit = std::get<q2::cli::Exit>(*out);
  EXPECT_EQ(exit.status, 0);
  const std::string rev(app::build_revision());
  EXPECT_EQ(exit.text,
            "quillet2-pylon 0.1.11+" + rev +
                " (with Basler Pylon 5.0.9)\n"
                "\n"
                "USAGE:\n"
                "    quillet2-pylon [FLAGS] [OPTIONS]\n"
                "\n"
                "FLAGS:\n"
                "        --no-browser                                       Prevent auto-opening of browser\n"
                "        --browser                                          Force auto-opening of browser\n"
                "    -h, --help                                             Prints help information\n"
                "    -V, --version                                          Prints version information\n"
                "\n"
                "OPTIONS:\n"
                "        --jwt-secret <JWT_SECRET>                          Specifies the JWT secret. Falls back to "
                "the JWT_SECRET environment variable if unspecified.\n"
                "        --fmf_filename_template <fmf_filename_template>    Set the initial filename template of the "
                "destination to be saved to. [default: movie%Y%m%d_%H%M%S.fmf]\n"
                "        --http-server-addr <http_server_addr>              The port to open the HTTP server. "
                "[default: 127.0.0.1:3440]\n"
                "        --csv-save-dir <csv_save_dir>                      The directory in which to save CSV data "
                "files. [default: ~/DATA]\n"
                "        --camera-name <camera_name>                        The name of the desired camera.\n"
                "        --tracker-config <tracker_config>                  Filename of .yaml file with tracker "
                "configuration.\n"
                "        --sched-policy <sched_policy>                      The scheduler policy (integer, e.g. "
                "SCHED_FIFO is 1). Requires also sched-priority.\n"
                "        --sched-priority <sched_priority>                  The scheduler priority (integer, e.g. "
                "99). Requires also sched-policy.\n");
}

TEST(ParseArgs, TrackerConfigFile) {
  // Writes a circle config through serialize_tracking_config and a file lacking required fields.
  // The good file must read back equal, a missing file reports the OS error, and the bad one
  // reports the YAML error naming the first missing field.
  const q2::testing::TempDir dir("parse-args");
  const std::string good = (dir / "good.yaml").string(), bad = (dir / "bad.yaml").string();
  tracker::TrackingConfig circle;
  circle.valid_region = tracker::CircleParams{320, 240, 200};
  // The file read by parse_command_line is exactly what serialize_tracking_config wrote, so this
  // case needs the two to agree.
  std::ofstream(good) << tracker::serialize_tracking_config(circle);
  std::ofstream(bad) << "polarity: DetectDark\n";
  struct Case {
    std::vector<std::string> args;
    std::string report;  // empty: the configuration is read
  };
  const Case cases[] = {
      {{"--tracker-config", good}, ""},
      {{"--tracker-config", (dir / "missing.yaml").string()}, "Error: No such file or directory (os error 2)\n"},
      {{"--tracker-config", bad},
       "Error: ParseConfigError: 'Message(\"missing field `do_update_background_model`\", Some(Pos { marker: "
       "Marker { index: 0, line: 1, col: 1 }, path: \".\" }))'\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"quillet2-pylon"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto out = app::parse_command_line(args, lookup(kEnv), "5.0.9");
    if (c.report.empty()) {
      ASSERT_TRUE(out.ok()) << out.error().display();
      EXPECT_EQ(std::get<Config>(*out).tracker_cfg, circle);
    } else {
      ASSERT_FALSE(out.ok()) << c.args[1];
      EXPECT_EQ(q2::error_report(out.error()), c.report);
    }
  }
}

TEST(ParseArgs, SdkVersionMustBeText) {
  // Checked before the arguments, so even a help request fails.
  auto out = app::parse_command_line({"quillet2-pylon", "--help"}, lookup(kEnv), "5.0\xff");
  ASSERT_FALSE(out.ok());
  // Index 3 is the byte offset of the bad byte, just after "5.0".
  EXPECT_EQ(q2::error_report(out.error()), "Error: invalid utf-8 sequence of 1 bytes from index 3\n");
}

TEST(ParseArgs, HomeFromUserDatabaseWithoutHomeVariable) {
  // With no HOME in the environment, the ~ in the default CSV directory must be filled some other
  // way. Since the home directory differs between machines, only an absolute result ending in
  // /DATA is checked.
  auto out = app::parse_command_line({"quillet2-pylon"}, lookup({{"JWT_SECRET", "s"}}), "5.0.9");
  ASSERT_TRUE(out.ok());
  const std::string dir = std::get<Config>(*out).csv_save_dir;
  EXPECT_EQ(dir.substr(0, 1), "/");
  EXPECT_EQ(dir.substr(dir.size() - 5), "/DATA");
}

TEST(AppInfo, NameAndVersion) {
  // The build revision must be 40 lowercase hex characters and is appended to the version after +.
  // The build list holds one identifier with no number.
  EXPECT_EQ(app::APP_NAME(), "quillet2-pylon");
  const std::string rev(app::build_revision());
  ASSERT_EQ(rev.size(), 40u);
  EXPECT_EQ(rev.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(app::APP_VERSION().text(), "0.1.11+" + rev);
  ASSERT_EQ(app::APP_VERSION().build.size(), 1u);
  EXPECT_EQ(app::APP_VERSION().build[0].number, std::nullopt);
  // APP_VERSION returns a reference to one shared object, so two calls give the same address.
  EXPECT_EQ(&app::APP_VERSION(), &app::APP_VERSION());
}

}  // namespace
