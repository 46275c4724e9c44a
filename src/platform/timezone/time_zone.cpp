/*
 * Turns a UTC instant into wall-clock time by the rules of a compiled zone file. TimeZone::load
 * checks the name, reads the file and passes its content to from_tzif, which goes through it once,
 * front to back, with a Bytes cursor and copies out the transition times, their offsets and the
 * footer rule; PosixRule::parse reads that rule with a RuleText cursor. For a lookup, civil rounds
 * the instant down to seconds, offset_at picks the offset from the table or the footer rule, and
 * civil_at_offset splits the sum into date and time. Malformed input ends in a TimeZoneError, not
 * in a half-filled zone.
 */
#include "platform/timezone/time_zone.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/calendar/calendar.h"
#include "platform/files/read_whole.h"
#include "platform/unicode/ascii.h"

namespace corvanel::tz {
namespace {

namespace chrono = std::chrono;

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int32_t kSecondsPerHour = 3600;
// Compiled zones are a few kilobytes; anything far larger is not one.
constexpr std::uintmax_t kMaxZoneFileSize = 1 << 20;
// The longest zone name accepted (the longest real one has 30 characters).
constexpr std::size_t kMaxNameLength = 128;

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

using calendar::floor_div;

// --- POSIX TZ text -------------------------------------------------------

class RuleText {
 public:
  // Keeps a view, so the text must outlive the cursor. A failed name(), clock() or number() does
  // not rewind; callers give up at the first failure.
  explicit RuleText(std::string_view text) : text_(text) {}

  bool done() const { return pos_ == text_.size(); }
  bool next_is(char c) const { return !done() && text_[pos_] == c; }
  bool take(char c) {
    if (!next_is(c)) return false;
    ++pos_;
    return true;
  }

  // A zone abbreviation: three or more letters, or any text within "<>".
  bool name() {
    // The closing ">" is searched from the first character inside, so "<>" is refused and
    // "<+03>-3" leaves the cursor at "-3".
    if (take('<')) {
      std::size_t close = text_.find('>', pos_);
      if (close == std::string_view::npos || close == pos_) return false;
      pos_ = close + 1;
      return true;
    }
    std::size_t start = pos_;
    while (!done() && std::isalpha(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    return pos_ - start >= 3;
  }

  // [+-]h[h...][:mm[:ss]] as seconds; hours at most `max_hours`.
  std::optional<std::int32_t> clock(int max_hours) {
    // The sign is held back and applied to the whole sum, so "-1:30" is -(3600 + 1800) = -5400 and
    // not -3600 + 1800.
    int sign = 1;
    if (take('-'))
      sign = -1;
    else
      take('+');
    // Three digits are enough for the widest limit in use, 167. The limit applies to the hours
    // alone: with 24, "24:59:59" still passes.
    auto hours = number(3);
    if (!hours || *hours > max_hours) return std::nullopt;
    std::int32_t seconds = *hours * kSecondsPerHour;
    // The first round reads minutes, the second seconds; a missing ":" ends the clock without an
    // error, and what follows is left for the caller.
    for (int unit : {60, 1}) {
      if (!take(':')) break;
      auto part = number(2);
      if (!part || *part > 59) return std::nullopt;
      seconds += *part * unit;
    }
    return sign * seconds;
  }

  // One to `max_digits` decimal digits.
  std::optional<int> number(int max_digits) {
    // The digit limit also keeps `value` from overflowing. Further digits stay unread: for "M100."
    // the month is read as 10 and the caller then fails on the missing ".".
    std::size_t start = pos_;
    int value = 0;
    while (!done() && pos_ - start < static_cast<std::size_t>(max_digits) &&
           unicode::is_ascii_digit(text_[pos_]))
      value = value * 10 + (text_[pos_++] - '0');
    if (pos_ == start) return std::nullopt;
    return value;
  }

  // Tells an explicit daylight offset from the "," or the end of text that may also follow the
  // daylight name.
  bool starts_offset() const {
    return !done() &&
           (text_[pos_] == '+' || text_[pos_] == '-' || unicode::is_ascii_digit(text_[pos_]));
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Reads one change date with its optional time: "M10.5.0/3" gives month 10, week 5, day 0 and time
// 10800. Without "/" the time keeps its default of 7200, which is 02:00.
std::optional<PosixRule::Change> read_change(RuleText& in) {
  using Form = PosixRule::Change::Form;
  PosixRule::Change change;
  if (in.take('M')) {
    change.form = Form::kMonthWeekDay;
    auto month = in.number(2);
    if (!month || *month < 1 || *month > 12 || !in.take('.')) return std::nullopt;
    auto week = in.number(1);
    if (!week || *week < 1 || *week > 5 || !in.take('.')) return std::nullopt;
    auto weekday = in.number(1);
    if (!weekday || *weekday > 6) return std::nullopt;
    change.month = *month;
    change.week = *week;
    change.day = *weekday;
  } else if (in.take('J')) {
    change.form = Form::kJulianNoLeap;
    auto day = in.number(3);
    if (!day || *day < 1 || *day > 365) return std::nullopt;
    change.day = *day;
  } else {
    // No letter in front means the zero-based form; any other character fails here because
    // number() finds no digit.
    change.form = Form::kZeroBased;
    auto day = in.number(3);
    if (!day || *day > 365) return std::nullopt;
    change.day = *day;
  }
  if (in.take('/')) {
    // The time may be negative or pass 24 hours, which moves the change to an earlier or later day
    // than the one named.
    auto time = in.clock(167);
    if (!time) return std::nullopt;
    change.time = *time;
  }
  return change;
}

// Days since the epoch of the change's day in `year`.
std::int64_t change_day(const PosixRule::Change& change, int year) {
  using Form = PosixRule::Change::Form;
  const chrono::year y{year};
  const std::int64_t new_year = calendar::day_number(y / chrono::January / 1);
  switch (change.form) {
    case Form::kJulianNoLeap:
      // 1 to 365; 29 February is never counted, so day 60 is 1 March.
      return new_year + change.day - 1 + (y.is_leap() && change.day >= 60 ? 1 : 0);
    // Here 29 February is counted: day 59 is 29 February in 2024 but 1 March in 2023. Day 365 of a
    // common year is 1 January of the next.
    case Form::kZeroBased:
      return new_year + change.day;
    case Form::kMonthWeekDay: {
      const chrono::month m{static_cast<unsigned>(change.month)};
      const chrono::weekday wd{static_cast<unsigned>(change.day)};
      // Week 5 means the last such weekday, whether it is the fourth or the fifth: M3.5.0 in 2024
      // is 31 March. Weeks 1 to 4 exist in every month, so the indexed form below gives a real
      // date.
      if (change.week == 5)
        return chrono::sys_days{y / m / wd[chrono::last]}.time_since_epoch().count();
      return chrono::sys_days{y / m / wd[static_cast<unsigned>(change.week)]}
          .time_since_epoch()
          .count();
    }
  }
  // Reached only for a value outside the enumeration, as each case above returns.
  return new_year;
}

// --- TZif ----------------------------------------------------------------

class Bytes {
 public:
  // Holds views of all three arguments, which must outlive the reader. fail() copies what it needs
  // into the exception.
  Bytes(std::string_view data, std::string_view zone, std::string_view source)
      : data_(data), zone_(zone), source_(source) {}

  std::size_t left() const { return data_.size() - pos_; }
  // `pos_` moves only after this check, so left() cannot wrap below zero, and comparing with what
  // is left avoids the overflow that `pos_ + n` could have for a huge n.
  void need(std::size_t n) const {
    if (left() < n) fail("file ends early");
  }
  std::string_view take(std::size_t n) {
    need(n);
    std::string_view out = data_.substr(pos_, n);
    pos_ += n;
    return out;
  }
  std::int64_t big_endian(std::size_t width) {
    std::string_view b = take(width);
    std::uint64_t value = 0;
    for (unsigned char c : b) value = (value << 8) | c;
    // Four-byte values are signed and must be widened with their sign: FF FF FF FF is -1, not
    // 4294967295. Counts read this way are cast back to unsigned by read_header.
    if (width == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    return static_cast<std::int64_t>(value);
  }
  std::uint8_t byte() { return static_cast<std::uint8_t>(take(1)[0]); }
  void skip(std::size_t n) { take(n); }

  [[noreturn]] void fail(const std::string& why) const {
    std::string reason = "is not a compiled time zone file";
    if (!source_.empty()) reason += " (" + std::string(source_) + ")";
    throw TimeZoneError(zone_, reason + ": " + why);
  }

 private:
  std::string_view data_;
  std::string_view zone_;
  std::string_view source_;
  std::size_t pos_ = 0;
};

// Entry counts of one data block, in the order in which the header stores them.
struct TzifCounts {
  std::uint32_t isut = 0, isstd = 0, leap = 0, time = 0, type = 0, chars = 0;
};

// Reads a header and leaves the cursor at the first byte of its data block. A version byte of 0
// marks version 1; later versions are the digits from '2'.
TzifCounts read_header(Bytes& in, char& version) {
  if (in.take(4) != "TZif") in.fail("no TZif signature");
  version = static_cast<char>(in.byte());
  if (version != 0 && (version < '2' || version > '9')) in.fail("unknown version");
  in.skip(15);
  TzifCounts c;
  c.isut = static_cast<std::uint32_t>(in.big_endian(4));
  c.isstd = static_cast<std::uint32_t>(in.big_endian(4));
  c.leap = static_cast<std::uint32_t>(in.big_endian(4));
  c.time = static_cast<std::uint32_t>(in.big_endian(4));
  c.type = static_cast<std::uint32_t>(in.big_endian(4));
  c.chars = static_cast<std::uint32_t>(in.big_endian(4));
  // At least one type is needed, since from_tzif takes the initial offset from type 0; more than
  // 256 could not be reached by the one-byte type index.
  if (c.type == 0 || c.type > 256) in.fail("bad count of local time types");
  if ((c.isut != 0 && c.isut != c.type) || (c.isstd != 0 && c.isstd != c.type))
    in.fail("bad indicator counts");
  return c;
}

// Size in bytes of the block after a header. With 2 transitions, 2 types, 8 abbreviation
// characters and nothing else it is 8 + 2 + 12 + 8 = 30 for 4-byte times and 38 for 8-byte ones.
std::size_t block_size(const TzifCounts& c, std::size_t time_width) {
  return c.time * time_width + c.time + c.type * 6 + c.chars + c.leap * (time_width + 4) + c.isstd +
         c.isut;
}

}  // namespace

// The base class is initialised first, so the message is built from `reason` before the string is
// moved into `reason_`.
TimeZoneError::TimeZoneError(std::string_view name, std::string reason)
    : std::runtime_error(quoted(name) + " " + reason), name_(name), reason_(std::move(reason)) {}

// --- PosixRule -------------------------------------------------------------

PosixRule PosixRule::parse(std::string_view text) {
  const auto bad = [&] { return TimeZoneError(text, "is not a POSIX time zone rule"); };
  RuleText in(text);
  PosixRule rule;
  if (!in.name()) throw bad();
  auto std_offset = in.clock(24);
  if (!std_offset) throw bad();
  // "CET-1" is read as -3600 and stored as 3600.
  rule.std_offset = -*std_offset;  // POSIX counts west of UTC
  if (in.done()) return rule;
  if (!in.name()) throw bad();
  rule.has_dst = true;
  rule.dst_offset = rule.std_offset + kSecondsPerHour;
  if (in.starts_offset()) {
    auto dst_offset = in.clock(24);
    if (!dst_offset) throw bad();
    rule.dst_offset = -*dst_offset;
  }
  // Change is filled by position with the day before the month, so these read as M3.2.0 and
  // M11.1.0, both at 02:00.
  if (in.done()) {
    // No dates given: the rule POSIX names as the default.
    rule.start = Change{Change::Form::kMonthWeekDay, 0, 3, 2, 7200};
    rule.end = Change{Change::Form::kMonthWeekDay, 0, 11, 1, 7200};
    return rule;
  }
  if (!in.take(',')) throw bad();
  auto start = read_change(in);
  if (!start || !in.take(',')) throw bad();
  auto end = read_change(in);
  // done() refuses trailing text, so a rule is taken whole or not at all.
  if (!end || !in.done()) throw bad();
  rule.start = *start;
  rule.end = *end;
  return rule;
}

// For "CET-1CEST,M3.5.0,M10.5.0/3" in 2024, daylight begins on 31 March at 02:00 - 1 h = 01:00 UTC
// and ends on 27 October at 03:00 - 2 h = 01:00 UTC.
std::int32_t PosixRule::offset_at(std::int64_t utc_seconds) const {
  if (!has_dst) return std_offset;
  // The year is that of local standard time: one hour east of UTC, 23:30 UTC on 31 December
  // already belongs to the next year.
  const std::int64_t local_days = floor_div(utc_seconds + std_offset, kSecondsPerDay);
  const int year = calendar::year_of(calendar::date_of_day_number(local_days));
  // Both changes as UTC instants: `start` is said in standard time, `end`
  // in daylight time.
  const std::int64_t begins = change_day(start, year) * kSecondsPerDay + start.time - std_offset;
  const std::int64_t ends = change_day(end, year) * kSecondsPerDay + end.time - dst_offset;
  // Where daylight time spans New Year, as with a start in October and an end in April, `begins`
  // is the later instant. Standard time is then the stretch from `ends` to `begins`, and the rest
  // of the year is daylight.
  const bool daylight = begins < ends ? (utc_seconds >= begins && utc_seconds < ends)
                                      : !(utc_seconds >= ends && utc_seconds < begins);
  return daylight ? dst_offset : std_offset;
}

// --- TimeZone ----------------------------------------------------------------

bool TimeZone::is_valid_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  std::size_t piece = 0;  // length of the current piece
  for (char c : name) {
    if (c == '/') {
      // An empty piece means a leading or a doubled "/"; a trailing one is caught by the final
      // return. As "." is not an allowed character, "." and ".." pieces fail too.
      if (piece == 0) return false;
      piece = 0;
      continue;
    }
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '+';
    if (!allowed) return false;
    ++piece;
  }
  return piece != 0;
}

TimeZone TimeZone::load(std::string_view name, const std::filesystem::path& zoneinfo_dir) {
  if (!is_valid_name(name))
    throw TimeZoneError(name,
                        "is not a time zone name (letters, digits, \"_\", \"-\" and \"+\" "
                        "in pieces joined by \"/\", as in Europe/Paris)");
  // Must follow the name check: joining a path that starts with "/" would discard `zoneinfo_dir`.
  const std::filesystem::path file = zoneinfo_dir / std::string(name);
  const files::ReadOutcome read = files::read_whole(file.string(), kMaxZoneFileSize);
  if (!read.ok()) {
    switch (read.failure.problem) {
      case files::ReadProblem::kMissing:
      case files::ReadProblem::kNotRegular:
        throw TimeZoneError(name, "is not a known time zone (no file " + file.string() + ")");
      case files::ReadProblem::kTooLarge:
        throw TimeZoneError(name,
                            "is not a compiled time zone file (" + file.string() + "): too large");
      default:
        throw TimeZoneError(name, "cannot be read (" + file.string() + ")");
    }
  }
  return from_tzif(name, *read.text, file.string());
}

TimeZone TimeZone::from_tzif(std::string_view name, std::string_view content,
                             std::string_view source) {
  TimeZone zone;
  zone.name_ = std::string(name);
  Bytes in(content, name, source);
  char version = 0;
  TzifCounts counts = read_header(in, version);
  std::size_t time_width = 4;
  if (version != 0) {
    // Version 2 and later repeat the data with 64-bit times, then a footer.
    in.skip(block_size(counts, 4));
    // The first block was passed over by its size in 4-byte times; the second header has counts of
    // its own, which replace the first ones.
    counts = read_header(in, version);
    time_width = 8;
  }
  // Checked before the vectors are sized, so a huge count in a short file fails here instead of
  // asking for gigabytes.
  in.need(block_size(counts, time_width));
  std::vector<std::int64_t> times(counts.time);
  for (auto& t : times) t = in.big_endian(time_width);
  std::vector<std::uint8_t> type_of(counts.time);
  for (auto& i : type_of) {
    i = in.byte();
    // This check is what allows `type_offsets[i]` to be indexed without another one below.
    if (i >= counts.type) in.fail("transition to an unknown local time type");
  }
  std::vector<std::int32_t> type_offsets(counts.type);
  for (auto& offset : type_offsets) {
    offset = static_cast<std::int32_t>(in.big_endian(4));
    in.skip(2);  // daylight flag and abbreviation index: not needed
  }
  // offset_at searches the table by bisection, which needs ascending times. Equal neighbours pass,
  // and the later one then wins.
  if (!std::is_sorted(times.begin(), times.end())) in.fail("transitions out of order");
  in.skip(counts.chars + counts.leap * (time_width + 4) + counts.isstd + counts.isut);

  zone.transitions_ = std::move(times);
  // Resolves each type index to its offset, so that `offsets_after_` runs parallel to
  // `transitions_` and the type table can be dropped.
  for (std::uint8_t i : type_of) zone.offsets_after_.push_back(type_offsets[i]);
  zone.initial_offset_ = type_offsets[0];
  if (version != 0 && in.left() > 0) {
    std::string_view rest = in.take(in.left());
    if (rest.size() < 2 || rest.front() != '\n') in.fail("bad footer");
    // The rule stands between two newlines: in "\nCET-1\n" the second is at index 6, which gives a
    // length of 5. An empty rule leaves the zone without a footer.
    std::string_view rule = rest.substr(1, rest.find('\n', 1) - 1);
    if (!rule.empty()) {
      try {
        zone.footer_ = PosixRule::parse(rule);
      } catch (const TimeZoneError& error) {
        // Thrown anew so that the error names the zone and its file rather than the rule text.
        in.fail("footer " + error.reason());
      }
      zone.has_footer_ = true;
    }
  }
  return zone;
}

std::int32_t TimeZone::offset_at(std::int64_t utc_seconds) const {
  if (transitions_.empty()) return has_footer_ ? footer_.offset_at(utc_seconds) : initial_offset_;
  if (utc_seconds < transitions_.front()) return initial_offset_;
  if (utc_seconds >= transitions_.back() && has_footer_) return footer_.offset_at(utc_seconds);
  // The last transition at or before the instant.
  auto after = std::upper_bound(transitions_.begin(), transitions_.end(), utc_seconds);
  // Never index -1, because instants before the first transition returned above. With transitions
  // at 100 and 200, instant 150 finds 200 and steps back to entry 0. Past the last transition
  // without a footer, the last entry stays in force.
  return offsets_after_[static_cast<std::size_t>(after - transitions_.begin()) - 1];
}

CivilTime TimeZone::civil(std::chrono::system_clock::time_point instant) const {
  const std::int64_t seconds = chrono::floor<chrono::seconds>(instant.time_since_epoch()).count();
  return civil_at_offset(seconds, offset_at(seconds));
}

CivilTime civil_at_offset(std::int64_t utc_seconds, std::int32_t offset) {
  const std::int64_t local = utc_seconds + offset;
  // Rounding down keeps `of_day` within 0 to 86399 before 1970 as well: local -3600 is day -1 and
  // 82800 seconds, 23:00 on 31 December 1969.
  const std::int64_t days = floor_div(local, kSecondsPerDay);
  const std::int64_t of_day = local - days * kSecondsPerDay;
  const chrono::year_month_day date = calendar::date_of_day_number(days);
  CivilTime out;
  out.year = static_cast<int>(date.year());
  out.month = static_cast<int>(static_cast<unsigned>(date.month()));
  out.day = static_cast<int>(static_cast<unsigned>(date.day()));
  out.hour = static_cast<int>(of_day / 3600);
  out.minute = static_cast<int>(of_day / 60 % 60);
  out.second = static_cast<int>(of_day % 60);
  out.utc_offset = offset;
  return out;
}

}  // namespace corvanel::tz
