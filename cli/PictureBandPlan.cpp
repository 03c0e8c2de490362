/*
 * Finds the band plan files on disk and merges them into one plan for a picture.
 * LoadBandPlanForPicture tries the shipped places in order until one yields text, then adds the
 * user's file to the same plan. A file that fails with a FileError or a line that is skipped is
 * reported on `err` and the work goes on, so the caller gets a plan even if it is empty.
 */
#include "cli/PictureBandPlan.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

#include "files/FileError.hpp"
#include "files/InputFile.hpp"

namespace quendal::cli {
namespace {

constexpr const char* kProgram = "quendalctl";
const std::filesystem::path kBandPlanName = std::filesystem::path("quendal-sdr") / "bandplan.csv";

// An unset variable and an empty one look the same to the callers, which fall back in both cases.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The band plan file at `path`, when it is there and can be read; why it cannot on `err`.
std::optional<std::string> ReadBandPlan(const std::filesystem::path& path, std::ostream& err) {
    try {
        return files::ReadFileIfPresent(path, bandplan::kBandPlanFileLimit);
    } catch (const files::FileError& error) {
        err << kProgram << ": cannot read the band plan \"" << path.string()
            << "\": " << error.what() << '\n';
        return std::nullopt;
    }
}

// The band plan text of `path` added to `plan`; its skipped lines on `err`.
void AddFile(bandplan::BandPlan& plan, const std::filesystem::path& path, const std::string& text,
             std::ostream& err) {
    for (const bandplan::BandPlanProblem& problem : plan.Add(text, path.string())) {
        err << kProgram << ": " << problem.file << " line " << problem.line << ": "
            << problem.message << '\n';
    }
}

}  // namespace

std::vector<std::filesystem::path> ShippedBandPlanPlaces() {
    std::vector<std::filesystem::path> places;
    std::error_code failure;
    // With the error_code overload a failed lookup throws nothing and merely leaves this place
    // out. A program at /opt/q/bin/quendalctl gives /opt/q/share/quendal-sdr/bandplan.csv.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failure);
    if (!failure) {
        places.push_back(
            (program.parent_path() / ".." / "share" / kBandPlanName).lexically_normal());
    }
    std::string folders = Environment("XDG_DATA_DIRS");
    if (folders.empty()) {
        folders = "/usr/local/share:/usr/share";
    }
    // For "/a::/b" the pieces are "/a", an empty one that is not absolute and so dropped, and
    // "/b". After a trailing colon start equals the size, which substr still accepts.
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        // Only absolute folders count: a relative entry in XDG_DATA_DIRS is ignored.
        if (const std::filesystem::path folder = folders.substr(start, end - start);
            folder.is_absolute()) {
            places.push_back(folder / kBandPlanName);
        }
        start = end + 1;
    }
    return places;
}

std::optional<std::filesystem::path> UserBandPlanPlace() {
    std::filesystem::path folder = Environment("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is treated like an unset one; without an absolute HOME either,
    // there is no user place.
    if (!folder.is_absolute()) {
        const std::filesystem::path home = Environment("HOME");
        if (!home.is_absolute()) {
            return std::nullopt;
        }
        folder = home / ".local" / "share";
    }
    return folder / kBandPlanName;
}

bandplan::BandPlan LoadBandPlanForPicture(std::ostream& err, std::string_view withoutIt) {
    bandplan::BandPlan plan;
    bool shipped = false;
    for (const std::filesystem::path& place : ShippedBandPlanPlaces()) {
        // An unreadable file lets the search go on to the next place, while an empty one ends it,
        // since an empty text is still a value.
        if (const std::optional<std::string> text = ReadBandPlan(place, err)) {
            AddFile(plan, place, *text, err);
            shipped = true;
            break;
        }
    }
    // Only a shipped plan sets the flag, so this is written even when the user's own file is found
    // below.
    if (!shipped) {
        err << kProgram << ": no band plan (" << kBandPlanName.string()
            << " beside the program or in XDG_DATA_DIRS): " << withoutIt << '\n';
    }
    if (const std::optional<std::filesystem::path> user = UserBandPlanPlace()) {
        if (const std::optional<std::string> text = ReadBandPlan(*user, err)) {
            AddFile(plan, *user, *text, err);
        }
    }
    return plan;
}

}  // namespace quendal::cli
