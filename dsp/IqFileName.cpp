#include "dsp/IqFileName.hpp"

#include <cstdio>
#include <limits>

namespace quendal::dsp {

namespace {

bool IsSeparator(char c) {
    return c == '_' || c == '-' || c == ' ' || c == '.';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::string IqFileName(std::chrono::system_clock::time_point start, std::int64_t tunedHertz,
                       int sampleRate) {
    using namespace std::chrono;
    const auto seconds = floor<std::chrono::seconds>(start);
    const auto day = floor<days>(seconds);
    const year_month_day date{day};
    const hh_mm_ss time{seconds - day};
    char name[128];
    std::snprintf(name, sizeof name, "quendal-iq_%04d%02u%02uT%02d%02d%02dZ_%lldHz_%d.wav",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<long long>(tunedHertz),
                  sampleRate);
    return name;
}

std::optional<std::int64_t> FrequencyFromIqFileName(std::string_view fileName) {
    // Only the last path component counts.
    const std::size_t slash = fileName.find_last_of("/\\");
    if (slash != std::string_view::npos) {
        fileName.remove_prefix(slash + 1);
    }
    for (std::size_t start = 0; start < fileName.size(); ++start) {
        if (!IsDigit(fileName[start]) || (start > 0 && !IsSeparator(fileName[start - 1]))) {
            continue;
        }
        std::size_t end = start;
        std::int64_t value = 0;
        bool overflow = false;
        while (end < fileName.size() && IsDigit(fileName[end])) {
            if (value > (std::numeric_limits<std::int64_t>::max() - 9) / 10) {
                overflow = true;
            } else {
                value = value * 10 + (fileName[end] - '0');
            }
            ++end;
        }
        const std::string_view rest = fileName.substr(end);
        auto unitThenSeparator = [&](std::string_view unit) {
            return rest.substr(0, unit.size()) == unit &&
                   (rest.size() == unit.size() || IsSeparator(rest[unit.size()]));
        };
        if (!overflow && unitThenSeparator("Hz")) {
            return value;
        }
        if (!overflow && unitThenSeparator("kHz") &&
            value <= std::numeric_limits<std::int64_t>::max() / 1000) {
            return value * 1000;
        }
        start = end;
    }
    return std::nullopt;
}

}  // namespace quendal::dsp
