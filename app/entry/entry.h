#pragma once
// The program entry: environment file, logger, command line, run, report.
#include <string>

namespace app {

// Exit status after a failed report write (the report could not be shown).
inline constexpr int kReportWriteFailedStatus = 2;

// What program_main does first: a write to a connection or pipe whose reader
// is gone (SIGPIPE) and a write past the file-size limit (SIGXFSZ) fail with
// an error (EPIPE, EFBIG) that the writer handles, instead of ending the
// process.
void ignore_write_signals();

// Returns the exit status: 0 after a normal run, 1 after the error report.
int program_main(int argc, char** argv);

// Writes an error report to standard error in one write; when that fails,
// stops the process with status kReportWriteFailedStatus.
void write_report_or_stop(const std::string& report);

}  // namespace app
