/*
 * Times, with Google Benchmark, decoding and encoding a client token and parsing a callback body;
 * each result goes through DoNotOptimize so the compiler cannot drop the timed call.
 */
#include <benchmark/benchmark.h>

#include "ui-server/callback.h"
#include "ui-server/token.h"

namespace {

using namespace ui_server;

// Every request with a cookie decodes its token.
void BM_DecodeClientToken(benchmark::State& st) {
  const std::string secret = "a-reasonably-long-signing-secret";
  // The token is encoded once, before the loop, with the same secret the loop decodes with, so
  // only decoding is timed.
  const auto token = encode_client_token(ClientKey::new_random(), secret);
  for (auto _ : st) benchmark::DoNotOptimize(decode_client_token(token, secret).ok());
}
BENCHMARK(BM_DecodeClientToken);

void BM_EncodeClientToken(benchmark::State& st) {
  const auto key = ClientKey::new_random();
  for (auto _ : st) benchmark::DoNotOptimize(encode_client_token(key, "secret"));
}
BENCHMARK(BM_EncodeClientToken);

// The live view's acknowledgement is the most frequent callback body.
void BM_ParseWireCallback(benchmark::State& st) {
  // Built once outside the loop, so only parsing is measured.
  const std::string body =
      R"({"name":"firehose_callback","args":{"ck":3,"fno":123456,"ts":"2024-01-02T03:04:05.678Z","name":null}})";
  for (auto _ : st) benchmark::DoNotOptimize(parse_wire_callback(body).ok());
}
BENCHMARK(BM_ParseWireCallback);

}  // namespace
