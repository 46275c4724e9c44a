// The /docs page renders in headless Chromium and lists every route.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "support/test_server.h"

namespace corvanel::testing {
namespace {

std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// The page as Chromium renders it, after its scripts ran.
std::string rendered_dom(const std::string& url) {
  const std::string profile =
      (std::filesystem::temp_directory_path() / ("corvanel-chromium-" + std::to_string(getpid())))
          .string();
  const std::string dom = run(
      "timeout 90 /usr/bin/chromium --headless --no-sandbox --disable-gpu --disable-quic "
      "--no-first-run --disable-background-networking --disable-component-update --disable-sync "
      "--user-data-dir=" +
      profile + " --virtual-time-budget=15000 --dump-dom '" + url + "' 2>/dev/null");
  std::filesystem::remove_all(profile);
  return dom;
}

TEST(DocsPageTest, ListsTheEightRoutesInChromium) {
  if (!std::filesystem::exists("/usr/bin/chromium")) GTEST_SKIP() << "chromium is not installed";
  auto ctx = make_test_context();
  ctx->args.authentification = true;  // the page and its description need no token
  TestServer server(*ctx);
  const std::string dom = rendered_dom(server.url("/docs"));
  for (const char* path : {"/token", "/infos", "/intent/", "/intents/", "/entities", "/resumer",
                           "/working-hours", "/prompt"})
    EXPECT_NE(dom.find(std::string("data-path=\"") + path + "\""), std::string::npos) << path;
  EXPECT_NE(dom.find("Corvanel API"), std::string::npos);
}

// An operation opened by its link shows the example body of the document.
TEST(DocsPageTest, OpenedOperationShowsItsExampleBody) {
  if (!std::filesystem::exists("/usr/bin/chromium")) GTEST_SKIP() << "chromium is not installed";
  auto ctx = make_test_context();
  TestServer server(*ctx);
  const std::string dom = rendered_dom(server.url("/docs#/prompt/extract_entities_prompt_POST"));
  EXPECT_NE(dom.find("0612345678"), std::string::npos);
}

}  // namespace
}  // namespace corvanel::testing
