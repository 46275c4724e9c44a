/*
 * Parses a submitted form body into a JSON object of text fields. The Content-Type value is parsed
 * first and its media type picks the URL-encoded or the multipart reader; the same header parser
 * then serves the Content-Disposition line of each multipart part. Both readers store through one
 * function, so repeated names and ill-formed UTF-8 are treated alike. Malformed input at any point
 * gives nullopt for the whole body, never a partial object, while an empty URL-encoded body gives
 * an empty object.
 */
#include "http/form_body.h"

#include <boost/url/encoding_opts.hpp>
#include <boost/url/pct_string_view.hpp>
#include <cstdint>
#include <map>
#include <string>

#include "platform/unicode/ascii.h"
#include "platform/unicode/utf8.h"

namespace corvanel::http {
namespace {

constexpr std::string_view kCrlf = "\r\n";

// The text without HTTP optional whitespace (spaces and tabs) at both ends.
std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Media type (lower case) and parameters (names lower case, quoted values
// unquoted) of a Content-Type or Content-Disposition value.
struct HeaderValue {
  std::string type;
  std::map<std::string, std::string> params;
};

// Walks the text with `i` resting on the ';' before the next parameter, or npos once none is left.
// In `form-data; name="a;b"` the first ';' is at 9, the '=' at 15 and the next ';' at 18; as the
// '=' comes first, this is a parameter, and the quoted branch keeps the ';' inside the value.
std::optional<HeaderValue> parse_header_value(std::string_view text) {
  HeaderValue out;
  std::size_t i = text.find(';');
  out.type = unicode::ascii_lower(trim(text.substr(0, i)));
  while (i != std::string_view::npos && i < text.size()) {
    ++i;  // past ';'
    const std::size_t eq = text.find('=', i);
    const std::size_t semi = text.find(';', i);
    if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
      // With no further ';', `semi` is npos and the count reaches to the end of the text. Blank
      // segments are allowed, so a trailing ';' does no harm.
      if (!trim(text.substr(i, semi - i)).empty()) return std::nullopt;  // "; junk ;"
      i = semi;
      continue;
    }
    const std::string name = unicode::ascii_lower(trim(text.substr(i, eq - i)));
    if (name.empty()) return std::nullopt;
    i = eq + 1;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::string value;
    if (i < text.size() && text[i] == '"') {
      ++i;
      bool closed = false;
      while (i < text.size()) {
        const char c = text[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        // A backslash makes the next character literal, so an escaped quote does not close the
        // value.
        if (c == '\\' && i < text.size()) {
          value += text[i++];
        } else {
          value += c;
        }
      }
      if (!closed) return std::nullopt;
      // Whatever stands between the closing quote and the next ';' is ignored.
      i = text.find(';', i);
    } else {
      const std::size_t end = text.find(';', i);
      value = std::string(trim(text.substr(i, end - i)));
      i = end;
    }
    // A repeated parameter keeps its last value.
    out.params[name] = std::move(value);
  }
  return out;
}

// A name that comes again replaces the earlier value. Names are repaired before the lookup, so two
// different ill-formed names can end up as the same key.
void set_field(boost::json::object& fields, std::string_view name, std::string_view value) {
  // Ill-formed bytes become U+FFFD, one per maximal ill-formed subpart.
  fields[unicode::repair_utf8(name)] = unicode::repair_utf8(value);
}

std::optional<std::string> percent_decode(std::string_view text) {
  // Decoding needs a checked view: a broken escape such as "%4" or "%zz" is refused here.
  const auto checked = boost::urls::make_pct_string_view(text);
  if (!checked) return std::nullopt;
  boost::urls::encoding_opts options;
  // '+' is read as a blank and "%2B" as a plus sign: "a+b%2Bc" becomes "a b+c".
  options.space_as_plus = true;
  return checked->decode(options);
}

std::optional<boost::json::object> parse_urlencoded(std::string_view body) {
  boost::json::object fields;
  while (true) {
    // The body is split at '&' and '=' before decoding, so an encoded "%26" or "%3D" stays part of
    // its name or value. "a=b=c&&d" gives a the value "b=c", skips the empty pair and gives d an
    // empty value.
    const std::size_t amp = body.find('&');
    const std::string_view pair = body.substr(0, amp);
    if (!pair.empty()) {
      const std::size_t eq = pair.find('=');
      const auto name = percent_decode(pair.substr(0, eq));
      const auto value =
          percent_decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
      if (!name || !value) return std::nullopt;
      set_field(fields, *name, *value);
    }
    if (amp == std::string_view::npos) break;
    body.remove_prefix(amp + 1);
  }
  return fields;
}

// After a delimiter line's boundary: "--" ends the body (true in `last`),
// otherwise optional blanks and CRLF. Advances `pos`; false if neither.
bool end_of_delimiter(std::string_view body, std::size_t& pos, bool& last) {
  // `pos` is at most body.size(), as substr requires, because callers set it just past a delimiter
  // they found.
  if (body.substr(pos, 2) == "--") {
    last = true;
    pos += 2;
    return true;
  }
  while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t')) ++pos;
  if (body.substr(pos, 2) != kCrlf) return false;
  pos += 2;
  last = false;
  return true;
}

std::optional<boost::json::object> parse_multipart(std::string_view boundary,
                                                   std::string_view body) {
  // MIME limits a boundary to 70 characters.
  if (boundary.empty() || boundary.size() > 70) return std::nullopt;
  const std::string delimiter = "--" + std::string(boundary);
  // The line break before a delimiter belongs to the delimiter, so it is not part of the content
  // that precedes it.
  const std::string inner_delimiter = "\r\n" + delimiter;

  // The first delimiter opens the body or follows a preamble line.
  std::size_t pos = 0;
  if (body.substr(0, delimiter.size()) == delimiter) {
    pos = delimiter.size();
  } else {
    const std::size_t found = body.find(inner_delimiter);
    if (found == std::string_view::npos) return std::nullopt;
    pos = found + inner_delimiter.size();
  }

  boost::json::object fields;
  bool last = false;
  if (!end_of_delimiter(body, pos, last)) return std::nullopt;
  while (!last) {
    // Header lines up to an empty line.
    std::optional<HeaderValue> disposition;
    while (true) {
      const std::size_t eol = body.find(kCrlf, pos);
      if (eol == std::string_view::npos) return std::nullopt;
      const std::string_view line = body.substr(pos, eol - pos);
      pos = eol + 2;
      if (line.empty()) break;
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) return std::nullopt;
      // Other part headers must have a colon but are otherwise ignored, so the content is taken as
      // it stands, with no percent-decoding.
      if (unicode::ascii_lower(trim(line.substr(0, colon))) == "content-disposition") {
        disposition = parse_header_value(line.substr(colon + 1));
        if (!disposition) return std::nullopt;
      }
    }
    const std::size_t end = body.find(inner_delimiter, pos);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view content = body.substr(pos, end - pos);
    pos = end + inner_delimiter.size();
    // Text that merely begins like the delimiter refuses the body: with boundary "ab", a content
    // line "--abc" fails here.
    if (!end_of_delimiter(body, pos, last)) return std::nullopt;

    if (!disposition || disposition->type != "form-data") return std::nullopt;
    const auto name = disposition->params.find("name");
    if (name == disposition->params.end()) return std::nullopt;
    if (disposition->params.count("filename") || disposition->params.count("filename*")) {
      // `pos` and `last` have already moved past this part, so skipping it is enough even when it
      // is the final one.
      continue;  // a file upload, not a text field
    }
    set_field(fields, name->second, content);
  }
  return fields;
}

}  // namespace

std::optional<boost::json::object> parse_form_body(std::string_view content_type,
                                                   std::string_view body) {
  const std::optional<HeaderValue> type = parse_header_value(content_type);
  if (!type) return std::nullopt;
  if (type->type == "application/x-www-form-urlencoded") return parse_urlencoded(body);
  if (type->type == "multipart/form-data") {
    // Parameter names were lowered but values were not, so the boundary is matched with its case
    // intact.
    const auto boundary = type->params.find("boundary");
    if (boundary == type->params.end()) return std::nullopt;
    return parse_multipart(boundary->second, body);
  }
  return std::nullopt;
}

}  // namespace corvanel::http
