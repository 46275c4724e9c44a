// /openapi.json passes an OpenAPI schema validator (installed by set-up).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/http_client.h"
#include "support/test_server.h"

namespace corvanel::testing {
namespace {
namespace fs = std::filesystem;

TEST(OpenApiValidityTest, DocumentValidatesAgainstTheOpenApiSchema) {
  const fs::path validator = fs::path(CORVANEL_SOURCE_DIR) / "third_party/openapi-validator";
  if (!fs::exists(validator / "node_modules/@seriousme/openapi-schema-validator"))
    GTEST_SKIP() << "scripts/setup has not installed the validator";
  auto ctx = make_test_context();
  TestServer server(*ctx);
  auto r = http_request("GET", server.url("/openapi.json"));
  ASSERT_EQ(r.status, 200);
  const fs::path document =
      fs::temp_directory_path() / ("corvanel-openapi-" + std::to_string(getpid()) + ".json");
  std::ofstream(document) << r.body;
  const fs::path script = validator / "check.mjs";
  std::ofstream(script) << "import { Validator } from '@seriousme/openapi-schema-validator';\n"
                           "const res = await new Validator().validate(process.argv[2]);\n"
                           "if (!res.valid) console.log(JSON.stringify(res.errors));\n"
                           "process.exit(res.valid ? 0 : 1);\n";
  const std::string command = "node " + script.string() + " " + document.string();
  EXPECT_EQ(std::system(command.c_str()), 0);
  fs::remove(document);
}

}  // namespace
}  // namespace corvanel::testing
