// The client token of the browser's cookie, and the client key inside it.
// A token that decodes names a key; a token issued for a key decodes to it.
#include "fuzz_support.h"
#include "ui-server/client_key.h"
#include "ui-server/token.h"

namespace {
constexpr std::string_view kSecret = "fuzz-secret";
constexpr int64_t kNow = 1765800000;  // December 2025
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = q2_fuzz::as_text(data, size);
  auto claims = ui_server::decode_client_token_at(text, kSecret, kNow);
  if (!claims.ok()) {
    (void)claims.error().display();
    (void)claims.error().debug();
  } else {
    auto again = ui_server::decode_client_token_at(ui_server::encode_client_token(claims->key, kSecret), kSecret, kNow);
    q2_fuzz::check(again.ok() && again->key == claims->key, "an issued token decodes to its key");
  }
  if (auto key = ui_server::ClientKey::parse(text)) {
    auto again = ui_server::ClientKey::parse(key->to_string());
    q2_fuzz::check(again && *again == *key, "a key's text parses to the key");
    (void)key->debug();
  }
  return 0;
}
