#pragma once
// The interactive API documentation page (/docs) and its Swagger UI assets,
// served from the directory that set-up fills (third_party/swagger-ui, or
// $CORVANEL_SWAGGER_UI_DIR). Nothing is fetched at run time.
#include <optional>
#include <string>

namespace corvanel::http {

struct StaticPage {
  std::string content_type;
  std::string body;
};

// The page or asset at `path` ("/docs", "/docs/swagger-ui-bundle.js", ...),
// or nothing for any other path. Only a fixed list of asset names is served.
std::optional<StaticPage> docs_page(const std::string& path);

}  // namespace corvanel::http
