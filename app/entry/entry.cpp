#include "app/entry/entry.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <variant>

#include "app/entry/dotenv.h"
#include "app/entry/parse_args.h"
#include "app/loop/process_exit.h"
#include "app/startup/run.h"
#include "common/fd_write.h"
#include "common/io_error.h"
#include "common/log.h"

namespace app {

void write_report_or_stop(const std::string& report) {
  if (int e = q2::write_all(STDERR_FILENO, report)) {
    // Standard error is gone; this message is the last attempt to say why.
    std::string fatal = "Error writing to stderr: " + q2::write_error(e).display() + "\n";
    (void)q2::write_all(STDERR_FILENO, fatal);
    exit_process_now(kReportWriteFailedStatus);
  }
}

void ignore_write_signals() {
  ::signal(SIGPIPE, SIG_IGN);
  // A movie or table that reaches the limit is closed whole by its writer.
  ::signal(SIGXFSZ, SIG_IGN);
}

int program_main(int argc, char** argv) {
  ignore_write_signals();

  // A missing or broken .env file is not worth a word.
  (void)load_dotenv();

  std::optional<int> parser_status;  // help, version or a usage error
  q2::Status<TarsioError> outcome = [&]() -> q2::Status<TarsioError> {
    if (!q2::log::init()) return q2::Err(TarsioError(kind::LogSetLoggerError{}));
    Q2_TRY(auto parsed, parse_args(argc, argv));
    if (auto* answer = std::get_if<q2::cli::Exit>(&parsed)) {
      parser_status = write_parser_answer(*answer);
      return {};
    }
    return run(std::get<Config>(std::move(parsed)));
  }();

  // roscpp's threads must stop before the process's static objects go.
  const bool ros_left = close_process_output();
  int status = 1;
  if (parser_status) {
    status = *parser_status;
  } else if (outcome.ok()) {
    // A worker that failed while serving ended the run with its own report.
    status = std::max(requested_exit_status(), 0);
  } else {
    write_report_or_stop(q2::error_report(outcome.error()));
  }
  // roscpp is still leaving the master: no static destructor or atexit
  // handler may run.
  if (!ros_left) exit_process_now(status);
  return status;
}

}  // namespace app
