#include "dsp/IqFileName.hpp"

#include <cstdio>
#include <limits>

namespace quendal::dsp {

namespace {

// What bounds a frequency in a file name's stem (besides its start and end).
bool IsSeparator(char c) {
    return c == '_' || c == '-' || c == ' ';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `text` starts with `lowerCaseWord`, in any case.
bool StartsWithAnyCase(std::string_view text, std::string_view lowerCaseWord) {
    if (text.size() < lowerCaseWord.size()) {
        return false;
    }
    for (std::size_t i = 0; i < lowerCaseWord.size(); ++i) {
        if (Lower(text[i]) != lowerCaseWord[i]) {
            return false;
        }
    }
    return true;
}

// The number at the start of `text` ("7", "7100", "7.1") followed by a unit and
// then a separator or the end of `text`: how many characters it takes and its
// value in Hz, rounded half up (none when that does not fit std::int64_t);
// nothing when there is no such thing.
struct Match {
    std::optional<std::int64_t> hertz;
    std::size_t length;
};

std::optional<Match> FrequencyAt(std::string_view text) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::size_t at = 0;
    std::int64_t whole = 0;
    bool overflow = false;
    while (at < text.size() && IsDigit(text[at])) {
        const int digit = text[at] - '0';
        if (whole > (kMax - digit) / 10) {
            overflow = true;
        } else {
            whole = whole * 10 + digit;
        }
        ++at;
    }
    if (at == 0) {
        return std::nullopt;
    }
    std::string_view fraction;
    if (at + 1 < text.size() && text[at] == '.' && IsDigit(text[at + 1])) {
        const std::size_t from = at + 1;
        at = from;
        while (at < text.size() && IsDigit(text[at])) {
            ++at;
        }
        fraction = text.substr(from, at - from);
    }
    struct Unit {
        std::string_view name;
        int decimals;  // of the multiplier, 10^decimals
    };
    for (const Unit unit : {Unit{"mhz", 6}, Unit{"khz", 3}, Unit{"hz", 0}}) {
        const std::string_view rest = text.substr(at);
        if (!StartsWithAnyCase(rest, unit.name) ||
            !(rest.size() == unit.name.size() || IsSeparator(rest[unit.name.size()]))) {
            continue;
        }
        const Match unfit{std::nullopt, at + unit.name.size()};
        if (overflow) {
            return unfit;
        }
        // Exactly: whole * 10^d + the first d digits of the fraction, then the
        // next digit rounds.
        std::int64_t hertz = whole;
        for (int d = 0; d < unit.decimals; ++d) {
            const int digit = static_cast<std::size_t>(d) < fraction.size() ? fraction[d] - '0' : 0;
            if (hertz > (kMax - digit) / 10) {
                return unfit;
            }
            hertz = hertz * 10 + digit;
        }
        const auto next = static_cast<std::size_t>(unit.decimals);
        if (next < fraction.size() && fraction[next] >= '5') {
            if (hertz == kMax) {
                return unfit;
            }
            ++hertz;
        }
        return Match{hertz, at + unit.name.size()};
    }
    return std::nullopt;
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
    // Only the last path component counts, and that without its extension
    // (from its last '.', unless that is its first character).
    const std::size_t slash = fileName.find_last_of("/\\");
    if (slash != std::string_view::npos) {
        fileName.remove_prefix(slash + 1);
    }
    const std::size_t dot = fileName.rfind('.');
    if (dot != std::string_view::npos && dot > 0) {
        fileName = fileName.substr(0, dot);
    }
    std::optional<std::int64_t> found;  // of the last match
    int matches = 0;
    for (std::size_t start = 0; start < fileName.size(); ++start) {
        if (!IsDigit(fileName[start]) || (start > 0 && !IsSeparator(fileName[start - 1]))) {
            continue;
        }
        if (const std::optional<Match> match = FrequencyAt(fileName.substr(start))) {
            found = match->hertz;
            ++matches;
            start += match->length - 1;
        }
    }
    return matches == 1 ? found : std::nullopt;
}

}  // namespace quendal::dsp
