#pragma once
// Reader of the service's INI files (conf/config.ini, conf/clients.ini,
// conf/intent_models.ini, conf/ner_models.ini).
//
// Reading rules:
//  - "[name]" starts a section; names are compared exactly (case counts).
//  - "key = value" or "key : value" (the first "=" or ":" separates);
//    keys are case-blind and stored in lower case; blanks around key and
//    value are dropped; a value may be empty.
//  - A line indented deeper than its key line continues that key's value,
//    joined with "\n"; blank lines inside a value are kept, trailing blank
//    lines are dropped.
//  - A line whose first visible character is "#" or ";" is a comment;
//    there are no end-of-line comments.
//  - Keys of the section "DEFAULT" count as keys of every other section; a
//    section's own key wins.
//  - "%%" stands for "%"; "%(key)s" is replaced by the value of key in the
//    same section or in DEFAULT (recursively, at most 10 levels deep); any
//    other "%" is an error. References are resolved when a value is read.
//  - A missing or unreadable file reads as a file without sections.
//  - Errors (IniError): a key line before the first section head, a line
//    that is none of section head / key line / continuation / comment /
//    blank, a section or a key given twice, text that is not UTF-8.
//  - Errors quote the offending line or value, except where the caller's
//    SecretTest says that it may hold a secret.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanel::ini {

// A reading error, with where it happened. Fields that do not apply are
// empty (line 0 when no line applies).
class IniError : public std::runtime_error {
 public:
  IniError(std::string path, int line, std::string section, std::string key, std::string text,
           std::string problem);

  const std::string& path() const { return path_; }
  int line() const { return line_; }
  const std::string& section() const { return section_; }
  const std::string& key() const { return key_; }
  const std::string& text() const { return text_; }
  const std::string& problem() const { return problem_; }

 private:
  std::string path_;
  int line_;
  std::string section_;
  std::string key_;
  std::string text_;
  std::string problem_;
};

// Tells the reader which texts its errors must not quote. Called with the
// section name ("" before the first section head, "DEFAULT" for the default
// keys) and the key in lower case, or "" for a line whose key cannot be told
// (no "=" or ":", or nothing before it). True: that key's value, or that line,
// may hold a secret. The error then still names the file, line, section and
// key, but its message leaves the text out and IniError::text() is empty.
// Section head lines are always quoted: they hold names, not values.
using SecretTest = std::function<bool(std::string_view section, std::string_view key)>;

// One key line as written (value not yet resolved).
struct IniEntry {
  std::string key;    // lower case
  std::string value;  // raw value, continuation lines joined with "\n"
  int line = 0;       // line of the key
};

struct IniSection {
  std::string name;
  int line = 0;
  std::vector<IniEntry> entries;  // file order

  const IniEntry* find(std::string_view lower_key) const;
};

// Ordered key -> value pairs.
using IniItems = std::vector<std::pair<std::string, std::string>>;

// A parsed INI file. Immutable after reading; safe to read from any thread.
class IniFile {
 public:
  static constexpr std::string_view kDefaultSection = "DEFAULT";

  IniFile() = default;

  // Reads the file at `path`. A missing or unreadable file gives an empty
  // IniFile. Throws IniError for a file that breaks the reading rules.
  // `secret` (none: nothing is secret) also applies to the errors of the
  // reading functions below.
  static IniFile read(const std::string& path, SecretTest secret = {});
  // Parses `text` as the content of a file named `path` (used in messages).
  static IniFile parse(std::string_view text, const std::string& path, SecretTest secret = {});

  const std::string& path() const { return path_; }

  // Section names in file order, DEFAULT left out.
  std::vector<std::string> sections() const;
  // True for a section of the file (exact name); false for "DEFAULT".
  bool has_section(std::string_view section) const;

  // The value of `key` (any case) in `section`, falling back to DEFAULT,
  // with percent references resolved. nullopt when the section does not
  // exist or neither it nor DEFAULT gives the key. Throws IniError for a
  // bad percent sign or reference.
  std::optional<std::string> get(std::string_view section, std::string_view key) const;
  // Same without resolving references.
  std::optional<std::string> get_raw(std::string_view section, std::string_view key) const;

  // Like get, but a missing section or key is an IniError.
  std::string require(std::string_view section, std::string_view key) const;
  // require() read as a boolean of the strict list (parse_strict_bool);
  // any other word is an IniError.
  bool require_bool(std::string_view section, std::string_view key) const;

  // All keys of `section` with resolved values: the section's own keys in
  // file order, then the DEFAULT keys it does not give itself. Throws
  // IniError when the section does not exist or a value does not resolve.
  IniItems items(std::string_view section) const;

  // The keys of the DEFAULT section (lower case) in file order; empty
  // without one.
  std::vector<std::string> default_keys() const;

  // The line of `key` as it applies to `section` (own or DEFAULT), 0 when
  // absent. For error messages of callers.
  int line_of(std::string_view section, std::string_view key) const;

 private:
  const IniSection* find_section(std::string_view name) const;
  const IniEntry* find_entry(std::string_view section, std::string_view lower_key) const;
  // `hidden`: the value being resolved, or one it refers to, is secret.
  void resolve(std::string_view section, const IniEntry& requested, std::string_view rest,
               std::string& out, int depth, bool hidden) const;
  bool is_secret(std::string_view section, std::string_view key) const;

  std::string path_;
  SecretTest secret_;
  std::vector<IniSection> sections_;    // file order, DEFAULT excluded
  std::optional<IniSection> defaults_;  // the DEFAULT section, if given
};

// Booleans of the settings records: true for 1, t, y, on, yes, true; false
// for 0, f, n, off, no, false; any case. nullopt for any other text.
std::optional<bool> parse_settings_bool(std::string_view text);

// Booleans of conf/clients.ini and the model files: true for 1, yes, true,
// on; false for 0, no, false, off; any case. nullopt otherwise.
std::optional<bool> parse_strict_bool(std::string_view text);

// How keys are stored: Unicode lower case of the UTF-8 text.
std::string lower_key(std::string_view key);

// A text as settings messages quote it: between double quotes, as it is
// (messages about the files and about the values read from them agree).
std::string in_quotes(std::string_view text);

}  // namespace corvanel::ini
