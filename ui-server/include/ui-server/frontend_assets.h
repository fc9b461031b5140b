#pragma once
// The program's one table of embedded front-end files, generated at build
// time from the front end's built files (library `ui-server-frontend`).
#include <string_view>

#include "ui-server/asset_table.h"

namespace ui_server {

// Keys are this prefix plus the file's path under the front end's dist folder.
inline constexpr std::string_view kFrontendAssetPrefix = "frontend/dist/";

const AssetTable& frontend_asset_table();

}  // namespace ui_server
