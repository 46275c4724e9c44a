#include "http/docs_page.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <utility>

namespace corvanel::http {
namespace {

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

std::filesystem::path assets_dir() {
  if (const char* dir = std::getenv("CORVANEL_SWAGGER_UI_DIR")) return dir;
  std::filesystem::path local = "third_party/swagger-ui";
  if (std::filesystem::exists(local)) return local;
  return std::filesystem::path(CORVANEL_SOURCE_DIR) / "third_party/swagger-ui";
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Assets are read once and kept: they are small and never change.
const std::string* cached_asset(const std::string& name) {
  static std::mutex mutex;
  static std::map<std::string, std::optional<std::string>> cache;
  std::lock_guard lock(mutex);
  auto it = cache.find(name);
  if (it == cache.end()) it = cache.emplace(name, read_file(assets_dir() / name)).first;
  return it->second ? &*it->second : nullptr;
}

}  // namespace

std::optional<StaticPage> docs_page(const std::string& path) {
  if (path == "/docs") return StaticPage{"text/html; charset=utf-8", kDocsHtml};
  const std::string prefix = "/docs/";
  if (path.rfind(prefix, 0) != 0) return std::nullopt;
  const std::string name = path.substr(prefix.size());
  for (const auto& [asset, type] : kAssets) {
    if (name != asset) continue;
    if (const std::string* body = cached_asset(name)) return StaticPage{type, *body};
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace corvanel::http
