/*
 * Turns INI text into sections of raw entries once, then answers lookups from them, expanding
 * percent references anew at each resolving read. Parsing checks the encoding, splits the text
 * into lines and walks them with a current section and an open entry, whose value is joined when
 * the next key line, a section head or the end of the text closes it. Lookups share one search
 * that tries the section and then the DEFAULT entries, and the resolver uses it for referenced
 * keys too. The caller's secret test is stored with the data, as both phases consult it when they
 * build errors.
 */
#include "platform/ini/ini_file.h"

#include "platform/files/read_whole.h"
#include "platform/unicode/ascii.h"
#include "platform/unicode/unicode.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

namespace corvanel::ini {
namespace {

// References may nest this deep; deeper is taken for a loop.
constexpr int kMaxReferenceDepth = 10;

// Said in place of a text that may hold a secret.
constexpr std::string_view kLineNotShown = " (line not shown: it may hold a secret)";
constexpr std::string_view kValueNotShown = " (value not shown: it is secret)";

// The error of a line that breaks the reading rules: the line is quoted
// unless it may hold a secret.
IniError line_error(const std::string& path, int line, const std::string& section,
                    const std::string& key, std::string_view text, std::string problem,
                    bool hidden) {
  // The empty text makes make_message leave out the quotation and keeps IniError::text() empty;
  // the note goes into the problem instead.
  if (hidden) return IniError(path, line, section, key, "", problem + std::string(kLineNotShown));
  return IniError(path, line, section, key, std::string(text), std::move(problem));
}

std::string make_message(const std::string& path, int line, const std::string& section,
                         const std::string& key, const std::string& text,
                         const std::string& problem) {
  std::string msg = path;
  if (line > 0) msg += ":" + std::to_string(line);
  msg += ": ";
  if (!section.empty()) msg += "[" + section + "] ";
  if (!key.empty()) msg += key + ": ";
  msg += problem;
  if (!text.empty()) msg += ": " + in_quotes(text);
  return msg;
}

// Blanks around keys and values, and the indentation that marks a
// continuation line, are Unicode whitespace (unicode::is_whitespace). The
// text has passed check_utf8, so every step below decodes a code point.

// Byte offset of the first non-blank character, and the number of blank
// characters before it.
size_t skip_blanks(std::string_view s, size_t* count = nullptr) {
  // i counts bytes and n code points: an ideographic space (U+3000, three bytes) before a letter
  // gives offset 3 but count 1. Parsing compares indentation by the count, so a tab weighs as much
  // as a single space.
  size_t i = 0, n = 0;
  while (i < s.size()) {
    const unicode::Utf8Step step = unicode::decode_utf8_at(s, i);
    if (!unicode::is_whitespace(step.code_point)) break;
    i += step.length;
    ++n;
  }
  if (count) *count = n;
  return i;
}

std::string_view rstrip(std::string_view s) {
  // Walk forward remembering the end of the last non-blank character.
  size_t end = 0;
  for (size_t i = 0; i < s.size();) {
    const unicode::Utf8Step step = unicode::decode_utf8_at(s, i);
    i += step.length;
    if (!unicode::is_whitespace(step.code_point)) end = i;
  }
  return s.substr(0, end);
}

std::string_view strip(std::string_view s) { return rstrip(s.substr(skip_blanks(s))); }

// Splits at "\r\n", "\r" and "\n".
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into text, which must outlive them.
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\n' && c != '\r') continue;
    lines.push_back(text.substr(start, i - start));
    // Steps over the second half of "\r\n", which would otherwise yield an extra empty line and
    // shift the later line numbers.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // An unfinished last line counts, while a closing line end adds no empty line: "a\n" gives one
  // line.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Throws for text that is not UTF-8, naming the line of the first
// ill-formed sequence (lines end at "\n", "\r\n" or a lone "\r").
void check_utf8(std::string_view text, const std::string& path) {
  int line = 1;
  for (size_t i = 0; i < text.size();) {
    const unicode::Utf8Step step = unicode::decode_utf8_at(text, i);
    if (!step.valid) {
      throw IniError(path, line, "", "", "", "the file is not valid UTF-8 text");
    }
    // A "\r" before "\n" is not counted, since the "\n" will be; the numbers thus agree with the
    // lines from split_lines.
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
      ++line;
    }
    i += step.length;
  }
}

}  // namespace

// The base class is initialised before the members, so the message is built while the parameters
// still hold their texts; the moves come after.
IniError::IniError(std::string path, int line, std::string section, std::string key,
                   std::string text, std::string problem)
    : std::runtime_error(make_message(path, line, section, key, text, problem)),
      path_(std::move(path)),
      line_(line),
      section_(std::move(section)),
      key_(std::move(key)),
      text_(std::move(text)),
      problem_(std::move(problem)) {}

// Compares exactly, so the caller must pass the key already lowered. The pointer holds only as
// long as entries does not change.
const IniEntry* IniSection::find(std::string_view lower_key) const {
  for (const auto& e : entries) {
    if (e.key == lower_key) return &e;
  }
  return nullptr;
}

std::string lower_key(std::string_view key) { return unicode::to_lower(key); }

std::string in_quotes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out.append(text);
  out += '"';
  return out;
}

namespace {

// The whole text must be one of the words, which have to be given in lower case: "TRUE" can match,
// while "" and " yes" give nullopt.
std::optional<bool> lookup_bool(std::string_view text, std::initializer_list<std::string_view> yes,
                                std::initializer_list<std::string_view> no) {
  // The boolean words are ASCII.
  std::string w = unicode::ascii_lower(text);
  if (std::find(yes.begin(), yes.end(), w) != yes.end()) return true;
  if (std::find(no.begin(), no.end(), w) != no.end()) return false;
  return std::nullopt;
}

}  // namespace

std::optional<bool> parse_settings_bool(std::string_view text) {
  return lookup_bool(text, {"1", "t", "y", "on", "yes", "true"},
                     {"0", "f", "n", "off", "no", "false"});
}

std::optional<bool> parse_strict_bool(std::string_view text) {
  return lookup_bool(text, {"1", "yes", "true", "on"}, {"0", "no", "false", "off"});
}

IniFile IniFile::read(const std::string& path, SecretTest secret) {
  // A missing or unreadable file (a directory, for instance) reads as empty.
  const files::ReadOutcome read = files::read_whole(path);
  // The temporary string lives until parse returns, and parse copies the parts it keeps.
  return parse(read.ok() ? *read.text : std::string(), path, std::move(secret));
}

IniFile IniFile::parse(std::string_view text, const std::string& path, SecretTest secret) {
  IniFile file;
  file.path_ = path;
  file.secret_ = std::move(secret);
  // A byte order mark is not a blank, so left in place it would hide the "[" of a section head on
  // the first line.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // Must come before the stripping, which takes each decoding step as valid.
  check_utf8(text, path);

  // section and entry point into storage owned by file, so they must be set again or cleared
  // before use once a vector they point into has grown.
  IniSection* section = nullptr;    // section of the lines being read
  IniEntry* entry = nullptr;        // key whose value may go on
  std::vector<std::string> pieces;  // lines of entry's value
  size_t indent_level = std::numeric_limits<size_t>::max();
  bool default_seen = false;

  // Closes the open entry, if there is one. The pieces "1", "", "2", "" become "1\n\n2": the inner
  // blank line stays, the trailing one goes. Only the right end is stripped, so an empty key line
  // continued by x gives "\nx".
  auto finish_entry = [&]() {
    if (!entry) return;
    std::string value;
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (i) value += '\n';
      value += pieces[i];
    }
    entry->value = std::string(rstrip(value));
    entry = nullptr;
    pieces.clear();
  };
  auto section_name = [&]() { return section ? section->name : std::string(); };

  std::vector<std::string_view> lines = split_lines(text);
  int lineno = 0;
  for (std::string_view line : lines) {
    ++lineno;
    std::string_view value = strip(line);
    // Tested before the indentation, so a comment line within a value is dropped without ending
    // that value.
    if (!value.empty() && (value[0] == '#' || value[0] == ';')) continue;
    if (value.empty()) {
      // Kept for now, since only a later line tells whether the blank is inside the value or
      // trailing.
      if (entry) pieces.emplace_back();
      continue;
    }
    size_t indent = 0;
    skip_blanks(line, &indent);
    // indent_level is that of the key line and does not move with continuation lines. A deeper
    // line belongs to the value even when it looks like "[name]" or "key = value".
    if (entry && indent > indent_level) {
      pieces.emplace_back(value);
      continue;
    }
    indent_level = indent;
    // The open value ends here, and entry must be closed before a push_back below can move what it
    // points to.
    finish_entry();

    if (value[0] == '[') {
      // The size test refuses "[]"; the test of the last character refuses "[a] ; note".
      if (value.size() < 3 || value.back() != ']') {
        throw IniError(path, lineno, section_name(), "", std::string(value),
                       "malformed section head (expected \"[name]\" alone "
                       "on its line)");
      }
      // Blanks inside the brackets stay part of the name.
      std::string name(value.substr(1, value.size() - 2));
      // DEFAULT is kept apart from sections_, so find_section cannot notice a second one and a
      // flag does.
      if (name == kDefaultSection) {
        if (default_seen) {
          throw IniError(path, lineno, name, "", std::string(value), "section given twice");
        }
        default_seen = true;
        file.defaults_.emplace();
        file.defaults_->name = name;
        file.defaults_->line = lineno;
        section = &*file.defaults_;
        continue;
      }
      if (file.find_section(name)) {
        throw IniError(path, lineno, name, "", std::string(value), "section given twice");
      }
      // The push may move earlier sections: `section` is re-pointed here and
      // `entry` was finished above.
      file.sections_.push_back(IniSection{name, lineno, {}});
      section = &file.sections_.back();
      continue;
    }
    // The first of either separator counts: "url: a=b" has key url and value a=b. The key is
    // worked out before the checks below so that the secret test can be asked about a line outside
    // any section.
    size_t sep = value.find_first_of("=:");
    std::string key =
        sep == std::string_view::npos ? std::string() : lower_key(rstrip(value.substr(0, sep)));
    if (!section) {
      throw line_error(path, lineno, "", "", value, "line before the first section head",
                       file.is_secret("", key));
    }
    if (sep == std::string_view::npos) {
      throw line_error(path, lineno, section->name, "", value,
                       "line is neither a section head, a key line, a "
                       "continuation line nor a comment",
                       file.is_secret(section->name, ""));
    }
    if (key.empty()) {
      throw line_error(path, lineno, section->name, "", value, "key line without a key",
                       file.is_secret(section->name, ""));
    }
    // Keys are already lowered, so Port and port clash. Only this section is searched: a key that
    // DEFAULT also gives is an override, not a duplicate.
    if (section->find(key)) {
      throw line_error(path, lineno, section->name, key, value, "key given twice in the section",
                       file.is_secret(section->name, key));
    }
    // The value stays empty until finish_entry fills it from pieces.
    section->entries.push_back(IniEntry{key, "", lineno});
    entry = &section->entries.back();
    pieces.clear();
    pieces.emplace_back(strip(value.substr(sep + 1)));
  }
  // The last value has no following line to close it.
  finish_entry();
  return file;
}

const IniSection* IniFile::find_section(std::string_view name) const {
  for (const auto& s : sections_) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

std::vector<std::string> IniFile::sections() const {
  std::vector<std::string> names;
  names.reserve(sections_.size());
  for (const auto& s : sections_) names.push_back(s.name);
  return names;
}

bool IniFile::has_section(std::string_view section) const {
  return find_section(section) != nullptr;
}

// The section must exist before DEFAULT is consulted, so an unknown section, or "DEFAULT" itself,
// finds nothing. The pointer leads into this IniFile.
const IniEntry* IniFile::find_entry(std::string_view section, std::string_view lower) const {
  const IniSection* s = find_section(section);
  if (!s) return nullptr;
  if (const IniEntry* e = s->find(lower)) return e;
  if (defaults_) return defaults_->find(lower);
  return nullptr;
}

std::optional<std::string> IniFile::get_raw(std::string_view section, std::string_view key) const {
  const IniEntry* e = find_entry(section, lower_key(key));
  if (!e) return std::nullopt;
  return e->value;
}

std::optional<std::string> IniFile::get(std::string_view section, std::string_view key) const {
  const IniEntry* e = find_entry(section, lower_key(key));
  if (!e) return std::nullopt;
  std::string out;
  // Depth 1 is the requested value itself.
  resolve(section, *e, e->value, out, 1, is_secret(section, e->key));
  return out;
}

bool IniFile::is_secret(std::string_view section, std::string_view key) const {
  // The first test is needed because calling an empty std::function throws.
  return secret_ && secret_(section, key);
}

// Appends the expansion of rest to out and calls itself for referenced values that hold a percent
// sign. requested stays the entry first asked for through all levels, so errors name the key the
// caller read, not the one where the bad text stands.
void IniFile::resolve(std::string_view section, const IniEntry& requested, std::string_view rest,
                      std::string& out, int depth, bool hidden) const {
  // `problem` may quote the text being resolved; `hidden_problem` does not.
  auto fail = [&](const std::string& problem, const std::string& hidden_problem) {
    // Both ways throw, and the code after the calls depends on it: close and target are then used
    // without another test.
    if (hidden) {
      throw IniError(path_, requested.line, std::string(section), requested.key, "",
                     hidden_problem + std::string(kValueNotShown));
    }
    throw IniError(path_, requested.line, std::string(section), requested.key, requested.value,
                   problem);
  };
  // Depth 10 still passes and 11 throws, so a key that refers to itself ends here instead of
  // exhausting the stack.
  if (depth > kMaxReferenceDepth) {
    const std::string problem = "percent references nested more than " +
                                std::to_string(kMaxReferenceDepth) + " levels deep (a loop?)";
    fail(problem, problem);
  }
  while (!rest.empty()) {
    size_t p = rest.find('%');
    if (p == std::string_view::npos) {
      out.append(rest);
      return;
    }
    out.append(rest.substr(0, p));
    rest.remove_prefix(p);
    // A percent sign at the very end gets '\0' and so reaches the last error below.
    char next = rest.size() > 1 ? rest[1] : '\0';
    if (next == '%') {
      out += '%';
      rest.remove_prefix(2);
    } else if (next == '(') {
      size_t close = rest.find(')', 2);
      // Refuses "%()s", a missing ")", and "%(a)" or "%(a)d", where no s follows. The size test
      // must precede the read at close + 1.
      if (close == 2 || close == std::string_view::npos || close + 1 >= rest.size() ||
          rest[close + 1] != 's') {
        fail("bad percent reference " + in_quotes(rest) + " (expected \"%(key)s\")",
             "bad percent reference (expected \"%(key)s\")");
      }
      // For "%(host)s:80" close is 6, the name is the 4 characters from offset 2, and dropping 8
      // leaves ":80".
      std::string name = lower_key(rest.substr(2, close - 2));
      rest.remove_prefix(close + 2);
      // Searches the section being read, not the one the text stands in: a DEFAULT value with
      // "%(host)s" takes the section's own host if it has one.
      const IniEntry* target = find_entry(section, name);
      if (!target) {
        fail("percent reference to key \"" + name +
                 "\", which is neither in the section nor in DEFAULT",
             "percent reference to a key that is neither in the section nor "
             "in DEFAULT");
      }
      // A value without a percent sign is appended as it is and uses up no level.
      if (target->value.find('%') != std::string::npos) {
        // Once set, hidden stays set for all deeper levels, because their errors could quote text
        // reached through a secret value.
        resolve(section, requested, target->value, out, depth + 1,
                hidden || is_secret(section, target->key));
      } else {
        out += target->value;
      }
    } else {
      fail("a percent sign must be followed by \"%\" or \"(key)s\"; found " + in_quotes(rest) +
               " (write \"%%\" for a percent sign)",
           "a percent sign must be followed by \"%\" or \"(key)s\" (write "
           "\"%%\" for a percent sign)");
    }
  }
}

std::string IniFile::require(std::string_view section, std::string_view key) const {
  if (!has_section(section)) {
    throw IniError(path_, 0, std::string(section), "", "", "section is missing");
  }
  auto v = get(section, key);
  // Only an absent key fails; one with an empty value is returned as "".
  if (!v) {
    throw IniError(path_, 0, std::string(section), lower_key(key), "", "required key is missing");
  }
  return *v;
}

bool IniFile::require_bool(std::string_view section, std::string_view key) const {
  std::string v = require(section, key);
  // The word is tested after expansion, so a reference may supply it. An empty value is refused,
  // and so are t and y, which only the settings list knows.
  auto b = parse_strict_bool(v);
  if (!b) {
    const std::string problem = "not a boolean (use 1, yes, true, on or 0, no, false, off)";
    const std::string lower = lower_key(key);
    if (is_secret(section, lower)) {
      throw IniError(path_, line_of(section, key), std::string(section), lower, "",
                     problem + std::string(kValueNotShown));
    }
    throw IniError(path_, line_of(section, key), std::string(section), lower, v, problem);
  }
  return *b;
}

// DEFAULT values also resolve against section, and a single bad value throws for the whole list.
IniItems IniFile::items(std::string_view section) const {
  const IniSection* s = find_section(section);
  if (!s) {
    throw IniError(path_, 0, std::string(section), "", "", "section is missing");
  }
  IniItems out;
  auto add = [&](const IniEntry& e) {
    std::string v;
    resolve(section, e, e.value, v, 1, is_secret(section, e.key));
    out.emplace_back(e.key, std::move(v));
  };
  for (const auto& e : s->entries) add(e);
  if (defaults_) {
    for (const auto& e : defaults_->entries) {
      // An own key hides the DEFAULT one, so no key is listed twice.
      if (!s->find(e.key)) add(e);
    }
  }
  return out;
}

std::vector<std::string> IniFile::default_keys() const {
  std::vector<std::string> keys;
  if (defaults_) {
    for (const auto& e : defaults_->entries) keys.push_back(e.key);
  }
  return keys;
}

int IniFile::line_of(std::string_view section, std::string_view key) const {
  const IniEntry* e = find_entry(section, lower_key(key));
  return e ? e->line : 0;
}

}  // namespace corvanel::ini
