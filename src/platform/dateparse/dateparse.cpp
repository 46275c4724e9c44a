#include "platform/dateparse/dateparse.h"

#include <ctime>

#include <array>
#include <string>
#include <utility>

#include "platform/calendar/calendar.h"
#include "platform/french/dates/calendar_words.h"
#include "platform/unicode/ascii.h"
#include "platform/unicode/plain_letters.h"

namespace corvanel::dateparse {
namespace {

// Blanks of a date text: the ASCII blanks (tab, line feed, vertical tab,
// form feed, carriage return, space), plus the no-break spaces that French
// typography puts inside dates (U+00A0, U+202F; with_plain_spaces turns them
// into spaces first). This is narrower than unicode::is_whitespace on
// purpose: the reader is byte-based and a text with other spaces (U+2009,
// U+3000, U+001C...) between its parts is not read as a date.
constexpr std::string_view kAsciiBlanks = " \t\n\v\f\r";
constexpr std::array<std::string_view, 2> kNoBreakSpaces = {"\xC2\xA0", "\xE2\x80\xAF"};

bool is_blank(char c) { return kAsciiBlanks.find(c) != std::string_view::npos; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_word_byte(char c) { return is_ascii_letter(c) || static_cast<unsigned char>(c) >= 0x80; }

// The text with the no-break spaces of kNoBreakSpaces turned into plain
// spaces.
std::string with_plain_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (std::string_view space : kNoBreakSpaces) {
      if (text.substr(i, space.size()) == space) {
        out += ' ';
        i += space.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

std::string fold_word(std::string_view word) { return unicode::fold_plain(word); }

int month_of(std::string_view folded) { return frenchwords::month_of_folded(folded); }

// The ISO day of the week a folded name gives (Monday 1), or 0.
int weekday_of(std::string_view folded) { return frenchwords::weekday_of_folded(folded); }

int weekday(int year, int month, int day) {
  return calendar::iso_weekday(*calendar::make_date(year, month, day));
}

// A read position over the text. Readers that fail leave the position where
// it was.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return at_end() ? '\0' : text_[pos_]; }
  std::size_t pos() const { return pos_; }
  void restore(std::size_t pos) { pos_ = pos; }

  bool accept(char c) {
    if (at_end() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  // Skips blanks; true when there was at least one.
  bool skip_blanks() {
    std::size_t start = pos_;
    while (!at_end() && is_blank(text_[pos_])) ++pos_;
    return pos_ > start;
  }

  // The whole run of digits here, when its length is min_len to max_len.
  std::optional<int> number(std::size_t min_len, std::size_t max_len) {
    std::string_view run = digit_run();
    if (run.size() < min_len || run.size() > max_len) {
      pos_ -= run.size();
      return std::nullopt;
    }
    int value = 0;
    for (char c : run) value = value * 10 + (c - '0');
    return value;
  }

  std::string_view digit_run() {
    std::size_t start = pos_;
    while (!at_end() && unicode::is_ascii_digit(text_[pos_])) ++pos_;
    return text_.substr(start, pos_ - start);
  }

  // The run of letters here, folded; empty when none.
  std::string word() {
    std::size_t start = pos_;
    while (!at_end() && is_word_byte(text_[pos_])) ++pos_;
    return fold_word(text_.substr(start, pos_ - start));
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

int to_int(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// 2024-05-18, 2024/5/18, 2024.05.18 (year first) or 18/05/2024, 18-05-2024,
// 18.05.2024 (day first).
bool read_numeric_date(Cursor& c, DateTime& dt, bool& year_first) {
  std::size_t start = c.pos();
  std::string_view first = c.digit_run();
  char sep = c.peek();
  if (first.empty() || first.size() > 4 || (sep != '-' && sep != '/' && sep != '.')) {
    c.restore(start);
    return false;
  }
  c.accept(sep);
  std::string_view second = c.digit_run();
  std::string_view third;
  bool ok = second.size() >= 1 && second.size() <= 2 && c.accept(sep);
  if (ok) third = c.digit_run();
  if (ok && first.size() == 4 && third.size() >= 1 && third.size() <= 2) {
    dt.year = to_int(first);
    dt.month = to_int(second);
    dt.day = to_int(third);
    year_first = true;
    return true;
  }
  if (ok && first.size() <= 2 && third.size() == 4) {
    dt.day = to_int(first);
    dt.month = to_int(second);
    dt.year = to_int(third);
    year_first = false;
    return true;
  }
  c.restore(start);
  return false;
}

// The day of the month with an optional ordinal ending (1er, 18th).
std::optional<int> read_day_of_month(Cursor& c) {
  auto day = c.number(1, 2);
  if (!day) return std::nullopt;
  std::size_t after_digits = c.pos();
  std::string ending = c.word();
  if (ending.empty()) return day;
  if ((ending == "er" && *day == 1) || ending == "st" || ending == "nd" || ending == "rd" ||
      ending == "th")
    return day;
  c.restore(after_digits);
  return std::nullopt;
}

// A month name with an optional abbreviation dot.
int read_month_name(Cursor& c) {
  std::size_t start = c.pos();
  int month = month_of(c.word());
  if (month == 0) {
    c.restore(start);
    return 0;
  }
  c.accept('.');
  return month;
}

// [le] [weekday[.][,]] 17 mai 2024, weekday le 17 mai 2024,
// [le] [weekday[,]] May 17[,] 2024. One "le" at most. `named_weekday` is the
// ISO day of the week that the weekday name gives (Monday 1), 0 without one.
bool read_named_date(Cursor& c, DateTime& dt, int& named_weekday) {
  std::size_t start = c.pos();
  auto fail = [&] {
    c.restore(start);
    return false;
  };
  std::size_t before_word = c.pos();
  std::string w = c.word();
  bool article = false;
  auto take_article = [&] {
    if (article || w != "le") return true;
    if (!c.skip_blanks()) return false;
    article = true;
    before_word = c.pos();
    w = c.word();
    return true;
  };
  if (!take_article()) return fail();
  named_weekday = weekday_of(w);
  if (named_weekday != 0) {
    c.accept('.');
    bool comma = c.accept(',');
    if (!c.skip_blanks() && !comma) return fail();
    before_word = c.pos();
    w = c.word();
    if (!take_article()) return fail();
  }
  c.restore(before_word);

  std::optional<int> day;
  int month = 0;
  if (w.empty()) {  // day first: 18 mai 2024
    day = read_day_of_month(c);
    if (!day || !c.skip_blanks()) return fail();
    month = read_month_name(c);
    if (month == 0 || !c.skip_blanks()) return fail();
  } else {  // month first: May 18, 2024
    month = read_month_name(c);
    if (month == 0 || !c.skip_blanks()) return fail();
    day = read_day_of_month(c);
    if (!day) return fail();
    bool comma = c.accept(',');
    if (!c.skip_blanks() && !comma) return fail();
  }
  auto year = c.number(4, 4);
  if (!year) return fail();
  dt.year = *year;
  dt.month = month;
  dt.day = *day;
  return true;
}

// 14:30, 14:30:00, 14:30:00.123456, 14h30, 14h, each with optional am/pm.
bool read_time(Cursor& c, DateTime& dt) {
  std::size_t start = c.pos();
  auto fail = [&] {
    c.restore(start);
    return false;
  };
  auto hour = c.number(1, 2);
  if (!hour) return fail();
  int minute = 0;
  int second = 0;
  int microsecond = 0;
  if (c.accept(':')) {
    auto m = c.number(2, 2);
    if (!m) return fail();
    minute = *m;
    if (c.accept(':')) {
      auto s = c.number(2, 2);
      if (!s) return fail();
      second = *s;
      if (c.accept('.') || c.accept(',')) {
        std::string_view fraction = c.digit_run();
        if (fraction.empty()) return fail();
        std::string six(fraction.substr(0, 6));
        six.resize(6, '0');
        microsecond = to_int(six);
      }
    }
  } else if (c.accept('h') || c.accept('H')) {
    if (unicode::is_ascii_digit(c.peek())) {
      auto m = c.number(2, 2);
      if (!m) return fail();
      minute = *m;
    }
  } else {
    return fail();
  }

  std::size_t before_suffix = c.pos();
  c.skip_blanks();
  std::string suffix = c.word();
  if (suffix == "am" || suffix == "pm") {
    if (*hour < 1 || *hour > 12) return fail();
    *hour = *hour % 12 + (suffix == "pm" ? 12 : 0);
  } else {
    c.restore(before_suffix);
  }

  if (*hour > 23 || minute > 59 || second > 59) return fail();
  dt.hour = *hour;
  dt.minute = minute;
  dt.second = second;
  dt.microsecond = microsecond;
  dt.has_time = true;
  return true;
}

// +02:00, -0530, +2 (hours to 23, minutes to 59).
bool read_offset(Cursor& c) {
  std::size_t start = c.pos();
  if (!c.accept('+') && !c.accept('-')) return false;
  std::string_view run = c.digit_run();
  int hours = -1;
  int minutes = 0;
  if (run.size() == 4) {
    hours = to_int(run.substr(0, 2));
    minutes = to_int(run.substr(2));
  } else if (run.size() >= 1 && run.size() <= 2) {
    hours = to_int(run);
    if (c.accept(':')) {
      auto m = c.number(2, 2);
      if (!m) {
        c.restore(start);
        return false;
      }
      minutes = *m;
    }
  }
  if (hours < 0 || hours > 23 || minutes > 59) {
    c.restore(start);
    return false;
  }
  return true;
}

// An optional zone after the time: Z, an offset, UTC or GMT with an optional
// offset. Read only to be ignored.
bool read_zone(Cursor& c) {
  std::size_t start = c.pos();
  std::string name = c.word();
  if (name == "z") return true;
  if (name == "utc" || name == "gmt") {
    read_offset(c);
    return true;
  }
  c.restore(start);
  return name.empty() && read_offset(c);
}

}  // namespace

bool is_valid_date(int year, int month, int day) {
  return year >= 1 && year <= 9999 && calendar::make_date(year, month, day).has_value();
}

std::optional<DateTime> parse(std::string_view text) {
  std::string plain = with_plain_spaces(text);
  Cursor c(plain);
  c.skip_blanks();

  DateTime dt;
  bool year_first = false;
  int named_weekday = 0;
  if (!read_numeric_date(c, dt, year_first) && !read_named_date(c, dt, named_weekday))
    return std::nullopt;
  if (!is_valid_date(dt.year, dt.month, dt.day)) return std::nullopt;
  // A weekday name that is not the date's own leaves the date in doubt.
  if (named_weekday != 0 && named_weekday != weekday(dt.year, dt.month, dt.day))
    return std::nullopt;

  bool separated = c.skip_blanks();
  if (c.at_end()) return dt;

  if (!separated && year_first && (c.peek() == 'T' || c.peek() == 't')) {
    c.accept(c.peek());
  } else {
    if (c.accept(',')) {
      separated = true;
      c.skip_blanks();
    }
    if (!separated) return std::nullopt;
    std::size_t before_word = c.pos();
    std::string w = c.word();
    if (w == "a" || w == "at") {
      if (!c.skip_blanks()) return std::nullopt;
    } else {
      c.restore(before_word);
    }
  }

  if (!read_time(c, dt)) return std::nullopt;
  c.skip_blanks();
  read_zone(c);
  c.skip_blanks();
  if (!c.at_end()) return std::nullopt;
  return dt;
}

std::string format_date(const char* format, int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_wday = frenchwords::sunday_zero(weekday(year, month, day));
  tm.tm_yday =
      static_cast<int>(calendar::day_number(year, month, day) - calendar::day_number(year, 1, 1));
  char buffer[128];
  std::size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
  return std::string(buffer, n);
}

}  // namespace corvanel::dateparse
