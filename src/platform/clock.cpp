/*
 * Supplies wall-clock time, Unix seconds and a millisecond monotonic counter, each of which can be
 * frozen for tests. All overrides live in one shared ClockState. ClockNow and ClockUnixNow first
 * ask FakeNow, which prefers a stamp set by ClockSetFakeNow over the QUILLON_FAKE_NOW environment
 * variable. With a fake monotonic clock, ClockSleepMs and ClockAdvanceFake move the counter
 * instead of waiting. ClockReset returns both to the real clocks.
 */
#include "platform/clock.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

struct ClockState {
  bool fake_now = false;
  ClockDateTime now;
  bool fake_mono = false;
  uint64_t mono_ms = 0;
  std::string reported_env;  // last malformed QUILLON_FAKE_NOW already reported
};

// The function-local static is built on first use, so every function shares one state without a
// global initialised at startup.
ClockState& State() {
  static ClockState state;
  return state;
}

std::chrono::year_month_day DateOf(const ClockDateTime& dt) {
  return std::chrono::year_month_day{std::chrono::year{dt.year},
                                     std::chrono::month{static_cast<unsigned>(dt.month)},
                                     std::chrono::day{static_cast<unsigned>(dt.day)}};
}

// Seconds since the epoch of a local broken-down time (the weekday is left
// as it is).
int64_t ToUnix(const ClockDateTime* dt) {
  std::tm tm{};
  tm.tm_year = dt->year - 1900;
  tm.tm_mon = dt->month - 1;
  tm.tm_mday = dt->day;
  tm.tm_hour = dt->hour;
  tm.tm_min = dt->minute;
  tm.tm_sec = dt->second;
  // -1 lets mktime decide whether daylight saving applies to that local time.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

// The frozen "now", from the test override or the environment; false when
// "now" is the real clock.
bool FakeNow(ClockDateTime* out) {
  ClockState& st = State();
  if (st.fake_now) {
    *out = st.now;
    return true;
  }
  // Read on every call, because only the test override is cached.
  const char* env = std::getenv("QUILLON_FAKE_NOW");
  if (env == nullptr || *env == '\0') return false;
  if (ClockParseStamp(env, out)) return true;
  // A bad value is printed once until it changes, so repeated clock reads do not flood stderr.
  if (st.reported_env != env) {
    st.reported_env = env;
    std::fprintf(stderr,
                 "quillon: QUILLON_FAKE_NOW=%s is not YYYYMMDD[hhmm[ss]]; using the clock\n", env);
  }
  return false;
}

}  // namespace

bool ClockParseStamp(std::string_view stamp, ClockDateTime* out) {
  // Only 8 digits (date), 12 (date and hhmm) or 14 (date, hhmm and ss) are accepted.
  if (stamp.size() != 8 && stamp.size() != 12 && stamp.size() != 14) return false;
  for (char c : stamp) {
    if (c < '0' || c > '9') return false;
  }
  auto num = [&](size_t pos, size_t len) {
    int v = 0;
    for (size_t i = pos; i < pos + len && i < stamp.size(); ++i)
      v = v * 10 + (stamp[i] - '0');
    return v;
  };
  ClockDateTime dt;
  dt.year = num(0, 4);
  dt.month = num(4, 2);
  dt.day = num(6, 2);
  dt.hour = stamp.size() >= 12 ? num(8, 2) : 0;
  dt.minute = stamp.size() >= 12 ? num(10, 2) : 0;
  dt.second = stamp.size() == 14 ? num(12, 2) : 0;
  const std::chrono::year_month_day date = DateOf(dt);
  // date.ok() rejects month 13, day 0 or a day past the month's end, including 29 February outside
  // leap years.
  if (dt.year < 1970 || !date.ok() || dt.hour > 23 || dt.minute > 59 || dt.second > 59) {
    return false;
  }
  // c_encoding counts Sunday as 0, the same as tm_wday in ClockLocalFromUnix.
  dt.weekday = static_cast<int>(std::chrono::weekday{std::chrono::sys_days{date}}.c_encoding());
  *out = dt;
  return true;
}

ClockDateTime ClockLocalFromUnix(int64_t seconds) {
  // A negative value is clamped to 0, giving the epoch in local time.
  if (seconds < 0) seconds = 0;
  const time_t t = static_cast<time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  ClockDateTime dt;
  dt.year = tm.tm_year + 1900;
  dt.month = tm.tm_mon + 1;
  dt.day = tm.tm_mday;
  dt.hour = tm.tm_hour;
  dt.minute = tm.tm_min;
  dt.second = tm.tm_sec;
  dt.weekday = tm.tm_wday;
  return dt;
}

ClockDateTime ClockNow() {
  ClockDateTime fake;
  if (FakeNow(&fake)) return fake;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec < 0) ts = timespec{};
  ClockDateTime dt = ClockLocalFromUnix(ts.tv_sec);
  // Only the real clock fills milliseconds; a fake stamp keeps the default.
  dt.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
  return dt;
}

int64_t ClockUnixNow() {
  ClockDateTime fake;
  // The fake stamp is converted as local time, matching what ClockNow reports.
  if (FakeNow(&fake)) return ToUnix(&fake);
  const time_t t = std::time(nullptr);
  return t < 0 ? 0 : static_cast<int64_t>(t);
}

uint64_t ClockMonotonicMs() {
  ClockState& st = State();
  if (st.fake_mono) return st.mono_ms;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

void ClockSleepMs(uint32_t ms) {
  ClockState& st = State();
  if (st.fake_mono) {
    st.mono_ms += ms;
    return;
  }
  timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // On EINTR, nanosleep has stored the time still left in req, so the loop sleeps only the
  // remainder.
  while (nanosleep(&req, &req) != 0 && errno == EINTR) {
  }
}

bool ClockSetFakeNow(std::string_view stamp) {
  ClockDateTime dt;
  if (!ClockParseStamp(stamp, &dt)) return false;
  State().fake_now = true;
  State().now = dt;
  return true;
}

void ClockSetFakeMonotonic(uint64_t start_ms) {
  State().fake_mono = true;
  State().mono_ms = start_ms;
}

void ClockAdvanceFake(uint64_t ms) {
  // Does nothing until ClockSetFakeMonotonic has been called.
  if (State().fake_mono) State().mono_ms += ms;
}

void ClockReset() {
  ClockState& st = State();
  st.fake_now = false;
  st.fake_mono = false;
  st.mono_ms = 0;
}
