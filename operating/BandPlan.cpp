// SPDX-License-Identifier: GPL-3.0-or-later
#include "operating/BandPlan.hpp"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace quendal::operating {

// Locates the shipped band plan and merges it with the user's own file into one plan. The
// candidate list is built from paths alone, without looking at the disk; FindShippedBandPlan then
// probes it in order and stops at the first regular file. Its empty result is a valid shippedPath
// for LoadBandPlan, which reports it as a problem and still loads the user's file.
std::vector<std::string> ShippedBandPlanCandidates(const std::string& applicationDir) {
    std::vector<std::string> candidates;
    if (!applicationDir.empty()) {
        const QDir dir(QString::fromStdString(applicationDir));
        candidates.push_back(
            QDir::cleanPath(dir.filePath(QStringLiteral("../share/quendal-sdr/bandplan.csv")))
                .toStdString());
        candidates.push_back(
            QDir::cleanPath(dir.filePath(QStringLiteral("bandplan.csv"))).toStdString());
    }
    const QString own = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    for (const QString& folder :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        // The user's own folder is skipped because the user's additions can lie at this same path
        // there; they would otherwise pass for the shipped plan and be loaded twice.
        if (folder != own) {
            candidates.push_back(
                QDir::cleanPath(folder + QStringLiteral("/quendal-sdr/bandplan.csv"))
                    .toStdString());
        }
    }
    return candidates;
}

std::string FindShippedBandPlan(const std::string& applicationDir) {
    for (const std::string& candidate : ShippedBandPlanCandidates(applicationDir)) {
        if (QFileInfo(QString::fromStdString(candidate)).isFile()) {
            return candidate;
        }
    }
    return {};
}

LoadedBandPlan LoadBandPlan(DataFiles& files, const std::string& shippedPath,
                            const std::string& userPath) {
    LoadedBandPlan loaded;
    // Each way a file can fail ends as an entry in problems, not as an exception, so one bad file
    // never keeps the other from being loaded.
    auto addFile = [&](const std::string& path, bool required) {
        try {
            const std::optional<std::string> text = files.ReadAll(path, kBandPlanFileLimit);
            if (!text) {
                if (required) {
                    loaded.problems.push_back({path, 0, ReadFailure(path, "the file is missing")});
                }
                return;
            }
            std::vector<BandPlanProblem> problems = loaded.plan.Add(*text, path);
            loaded.problems.insert(loaded.problems.end(), problems.begin(), problems.end());
        } catch (const DataFileError& error) {
            // The exception's text already names the file and the reason, so it is not wrapped in
            // ReadFailure again.
            loaded.problems.push_back({path, 0, error.what()});
        }
    };
    if (shippedPath.empty()) {
        loaded.problems.push_back(
            {"bandplan.csv", 0, "The shipped band plan \"bandplan.csv\" was not found"});
    } else {
        addFile(shippedPath, true);
    }
    if (!userPath.empty()) {
        addFile(userPath, false);
    }
    return loaded;
}

}  // namespace quendal::operating
