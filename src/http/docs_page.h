#pragma once
// The interactive API documentation page (/docs) and its Swagger UI assets,
// served from the directory that set-up fills (third_party/swagger-ui, or
// $CORVANEL_SWAGGER_UI_DIR). Nothing is fetched at run time.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::http {

struct StaticPage {
  std::string path;  // "/docs", "/docs/swagger-ui-bundle.js", ...
  std::string content_type;
  std::string body;
};

// The page and its assets, read once when built (before the service
// listens) and never changed after: a fixed list of asset names, each read
// from the assets directory; one that cannot be read there is not served.
// Lookups are thread-safe.
class DocsPages {
 public:
  // From docs_assets_dir().
  DocsPages();
  explicit DocsPages(const std::filesystem::path& assets_dir);

  // The page or asset at `path`, or null for any other path.
  const StaticPage* find(std::string_view path) const;

 private:
  std::vector<StaticPage> pages_;
};

// $CORVANEL_SWAGGER_UI_DIR when set; else third_party/swagger-ui under the
// working directory when it exists; else the one of the source tree.
std::filesystem::path docs_assets_dir();

}  // namespace corvanel::http
