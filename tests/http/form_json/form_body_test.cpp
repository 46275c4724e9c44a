#include "http/form_body.h"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

namespace corvanel::http {
namespace {

constexpr const char* kUrlencoded = "application/x-www-form-urlencoded";

// Fields as compact JSON, or "none" when the body is refused.
std::string read(std::string_view content_type, std::string_view body) {
  const auto fields = parse_form_body(content_type, body);
  return fields ? boost::json::serialize(*fields) : "none";
}

TEST(UrlencodedForm, DecodesPlusAndPercentEscapes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"username=al+ice&password=p%40ss%2Bw%C3%A9",
       R"({"username":"al ice","password":"p@ss+wé"})"},
      {"grant_type=password&username=a&password=b&scope=",
       R"({"grant_type":"password","username":"a","password":"b","scope":""})"},
      {"a=1&b=2&a=3", R"({"a":"3","b":"2"})"},  // last value wins
      {"a", R"({"a":""})"},
      {"a=&&b=x=y", R"({"a":"","b":"x=y"})"},
      {"p=%2B%26%3D%25", R"({"p":"+&=%"})"},
      {"p=a b", R"({"p":"a b"})"},
      {"p=%C3", R"({"p":"�"})"},  // not UTF-8
      {"", "{}"},
      {"p=%zz", "none"},
      {"p=%4", "none"},
  };
  for (const auto& [body, fields] : cases) EXPECT_EQ(read(kUrlencoded, body), fields) << body;
}

TEST(UrlencodedForm, MediaTypeIsCaseBlindAndTakesParameters) {
  EXPECT_EQ(read("Application/X-WWW-Form-Urlencoded; charset=UTF-8", "a=b"), R"({"a":"b"})");
  for (const char* type :
       {"application/json", "text/plain", "", "application/x-www-form-urlencodedx"}) {
    EXPECT_EQ(read(type, "a=b"), "none") << type;
  }
}

constexpr const char* kMultipart = "multipart/form-data; boundary=XyZ";

TEST(MultipartForm, ReadsNamedParts) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"--XyZ\r\n"
       "Content-Disposition: form-data; name=\"username\"\r\n\r\n"
       "alice\r\n"
       "--XyZ\r\n"
       "Content-Disposition: form-data; name=\"password\"\r\n"
       "Content-Type: text/plain; charset=utf-8\r\n\r\n"
       "line one\r\nline two\r\n"
       "--XyZ--\r\n",
       R"({"username":"alice","password":"line one\r\nline two"})"},
      {"preamble\r\n--XyZ \t\r\n"
       "content-disposition: FORM-DATA; name=p\r\n\r\n"
       "é--XyZ\r\n"
       "--XyZ\r\n"
       "Content-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\n\r\n"
       "file\r\n"
       "--XyZ\r\n"
       "Content-Disposition: form-data; name=\"p\"\r\n\r\n"
       "\r\n\r\n"
       "--XyZ--",
       R"({"p":"\r\n"})"},  // file parts left out, last value wins
      {"--XyZ--\r\n", "{}"},
      {"--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx\r\n--XyZ\r\n", "none"},
      {"--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx", "none"},
      {"--XyZ\r\nContent-Disposition: form-data\r\n\r\nx\r\n--XyZ--", "none"},
      {"--XyZ\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\nx\r\n--XyZ--", "none"},
      {"--XyZ\r\n\r\nx\r\n--XyZ--", "none"},
      {"--XyZ\nContent-Disposition: form-data; name=\"a\"\n\nx\n--XyZ--\n", "none"},
      {"--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx\r\n--XyZzz\r\n", "none"},
      {"no delimiter", "none"},
  };
  for (const auto& [body, fields] : cases) EXPECT_EQ(read(kMultipart, body), fields) << body;
}

TEST(MultipartForm, BoundaryParameter) {
  const std::string body =
      "--a b\"c\r\nContent-Disposition: form-data; name=\"k\\\"q\"\r\n\r\nv\r\n--a b\"c--\r\n";
  EXPECT_EQ(read(R"(multipart/form-data; charset=utf-8; boundary="a b\"c")", body),
            R"({"k\"q":"v"})");
  EXPECT_EQ(read("multipart/form-data", "--\r\n"), "none");
  EXPECT_EQ(read("multipart/form-data; boundary=", "--\r\n"), "none");
  EXPECT_EQ(read("multipart/form-data; boundary=\"unclosed", body), "none");
}

}  // namespace
}  // namespace corvanel::http
