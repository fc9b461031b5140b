/*
 * Checks the three text forms of a backend error built from a plain message and from a wrapped
 * HTTP error, and that the wrapped form reports no cause.
 */
#include <gtest/gtest.h>

#include "ui-server/error.h"

namespace {

using namespace ui_server;

struct FakeHttpError : q2::ErrorBase {
  std::string display() const override { return "connection reset"; }
  std::string description() const override { return "io"; }
  std::string debug() const override { return "Io(Kind(ConnectionReset))"; }
};

TEST(PavoBackendError, Forms) {
  auto e = from_message("fmf::FMFError: disk full");
  EXPECT_EQ(e.display(), "fmf::FMFError: disk full");
  EXPECT_EQ(e.description(), "fmf::FMFError: disk full");
  EXPECT_EQ(e.debug(), "Error(Msg(\"fmf::FMFError: disk full\"), State { next_error: None, backtrace: None })");

  auto h = from_kind(PavoBackendErrorKind::http_error(std::make_shared<FakeHttpError>()));
  EXPECT_EQ(h.display(), "connection reset");
  EXPECT_EQ(h.description(), "io");
  // The wrapped error's own debug text sits inside HttpError(...), while display and description
  // pass through unchanged.
  EXPECT_EQ(h.debug(), "Error(HttpError(Io(Kind(ConnectionReset))), State { next_error: None, backtrace: None })");
  EXPECT_EQ(h.cause(), nullptr);
}

}  // namespace
