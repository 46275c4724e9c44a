/*
 * Holds the documentation pages in memory and finds them by path. The constructor stores the
 * built-in HTML under /docs, then reads the listed assets from the chosen directory and stores
 * them under /docs/. Lookups only scan that list and never touch the disk.
 */
#include "http/docs_page.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "platform/files/read_whole.h"

namespace corvanel::http {
namespace {

// The asset links in this page must equal "/docs/" plus a name in kAssets, or find() returns null
// for them. The raw string ends at the first closing parenthesis followed by a double quote, so
// the page text cannot contain that pair.
constexpr const char* kDocsHtml = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Corvanel API - Swagger UI</title>
<link rel="stylesheet" type="text/css" href="/docs/swagger-ui.css">
<link rel="icon" type="image/png" href="/docs/favicon-32x32.png">
</head>
<body>
<div id="swagger-ui"></div>
<script src="/docs/swagger-ui-bundle.js"></script>
<script>
window.ui = SwaggerUIBundle({
  url: "/openapi.json",
  dom_id: "#swagger-ui",
  layout: "BaseLayout",
  deepLinking: true,
  showExtensions: true,
  presets: [SwaggerUIBundle.presets.apis, SwaggerUIBundle.SwaggerUIStandalonePreset]
});
</script>
</body>
</html>
)";

// Asset name -> media type. Nothing outside this list is ever read.
const std::array<std::pair<const char*, const char*>, 4> kAssets{{
    {"swagger-ui-bundle.js", "application/javascript"},
    {"swagger-ui.css", "text/css"},
    {"swagger-ui-standalone-preset.js", "application/javascript"},
    {"favicon-32x32.png", "image/png"},
}};

}  // namespace

std::filesystem::path docs_assets_dir() {
  if (const char* dir = std::getenv("CORVANEL_SWAGGER_UI_DIR")) return dir;
  std::filesystem::path local = "third_party/swagger-ui";
  if (std::filesystem::exists(local)) return local;
  return std::filesystem::path(CORVANEL_SOURCE_DIR) / "third_party/swagger-ui";
}

DocsPages::DocsPages() : DocsPages(docs_assets_dir()) {}

DocsPages::DocsPages(const std::filesystem::path& assets_dir) {
  pages_.push_back({"/docs", "text/html; charset=utf-8", kDocsHtml});
  // An asset that fails to read is skipped alone: /docs and the other assets are still stored.
  for (const auto& [asset, type] : kAssets)
    if (files::ReadOutcome read = files::read_whole((assets_dir / asset).string()); read.ok())
      pages_.push_back({std::string("/docs/") + asset, type, std::move(*read.text)});
}

// The result points into pages_, so it must not be used after this object is gone.
const StaticPage* DocsPages::find(std::string_view path) const {
  for (const StaticPage& page : pages_)
    if (page.path == path) return &page;
  return nullptr;
}

}  // namespace corvanel::http
