// Calendar arithmetic on the proleptic Gregorian calendar, counting days from
// 1970-01-01 (the civil-from-days method: eras of 400 years starting in March,
// so the leap day falls at the end of each year).
#include "plat/clock.h"

namespace plat {
namespace {

constexpr int64_t kTicksPerMs = 10000;
constexpr int64_t kMsPerDay = 86400000;
// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kDaysTo1970 = 134774;

struct Date {
    int64_t year;
    unsigned month;
    unsigned day;
};

Date civilFromDays(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<int64_t>(yoe) + era * 400 + (month <= 2), month, day};
}

int64_t daysFromCivil(int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

SystemTime toSystemTime(uint64_t fileTime) {
    const int64_t totalMs = static_cast<int64_t>(fileTime / kTicksPerMs);
    const int64_t days1601 = totalMs / kMsPerDay;
    int64_t msOfDay = totalMs % kMsPerDay;
    const Date d = civilFromDays(days1601 - kDaysTo1970);
    SystemTime t{};
    t.year = static_cast<uint16_t>(d.year);
    t.month = static_cast<uint16_t>(d.month);
    t.day = static_cast<uint16_t>(d.day);
    t.dayOfWeek = static_cast<uint16_t>((days1601 + 1) % 7);  // 1601-01-01 was a Monday
    t.hour = static_cast<uint16_t>(msOfDay / 3600000);
    msOfDay %= 3600000;
    t.minute = static_cast<uint16_t>(msOfDay / 60000);
    msOfDay %= 60000;
    t.second = static_cast<uint16_t>(msOfDay / 1000);
    t.milliseconds = static_cast<uint16_t>(msOfDay % 1000);
    return t;
}

uint64_t toFileTime(const SystemTime& t) {
    const int64_t days1601 = daysFromCivil(t.year, t.month, t.day) + kDaysTo1970;
    const int64_t ms = days1601 * kMsPerDay + int64_t(t.hour) * 3600000 + int64_t(t.minute) * 60000 +
                       int64_t(t.second) * 1000 + t.milliseconds;
    return static_cast<uint64_t>(ms) * kTicksPerMs;
}

}  // namespace plat
