// SPDX-License-Identifier: GPL-3.0-or-later
#include "operating/MemoryStore.hpp"

#include <QString>
#include <algorithm>
#include <utility>

#include "files/FileError.hpp"
#include "operating/Csv.hpp"

namespace quendal::operating {
namespace {

// Holds the list of memories under lasting ids and keeps its file in step. Add, Edit, Remove and
// Import change the list first, then write all of it through SaveChange, then tell the listeners;
// when the write fails the change stays and unsaved_ remains set. Add, Edit and Import also
// measure the changed list with TooLarge and undo the change if it would not fit. Load decides
// what later saves may do: saveBlocked_ stops them after a failed read, and unreadableOriginal_
// makes Save keep a copy of a damaged file before replacing it.
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// If Write throws, Commit is not reached, so half a text is never committed. The exceptions are
// left to the callers, which turn them into messages.
void WriteWhole(DataFiles& files, const std::string& path, std::string_view content) {
    const std::unique_ptr<DataSink> sink = files.CreateForWriting(path);
    sink->Write(content);
    sink->Commit();
}

void Normalize(Memory& memory) {
    // Done before a memory is compared or stored, so that an import sees " Club " and "Club" as
    // the same name.
    memory.name = std::string(Trimmed(memory.name));
}

}  // namespace

MemoryStore::MemoryStore(DataFiles& files, std::string path)
    : files_(files), path_(std::move(path)) {}

ImportReport MemoryStore::Load() {
    ImportReport report;
    // Everything from an earlier load is dropped, but nextId_ runs on, so an id handed out before
    // cannot come to mean another memory.
    memories_.clear();
    unreadableOriginal_.reset();
    repair_.reset();
    saveBlocked_.clear();
    std::optional<std::string> text;
    try {
        text = files_.ReadAll(path_, kMemoryFileLimit);
    } catch (const DataFileError& error) {
        report.error = error.what();
        // Set only when the read itself failed. A missing file gives no text and no exception, so
        // the first save may create it.
        saveBlocked_ = "Not saved: the memories' file could not be read (" +
                       std::string(error.what()) + ") and would be lost";
    }
    if (text) {
        // Without limits: a stored memory outside the range the board tunes at present still
        // loads.
        ParsedMemories parsed = ParseMemoryFile(*text);
        // Copied, not moved, because repair_ takes the same problems further down.
        report.problems = parsed.problems;
        report.error = parsed.error;
        for (Memory& memory : parsed.memories) {
            Normalize(memory);
            memories_.push_back({nextId_++, std::move(memory)});
            ++report.added;
        }
        if (!parsed.problems.empty() || !parsed.error.empty()) {
            unreadableOriginal_ = std::move(*text);
            // Has to be set before KeepBackup, which writes the copy's name into it.
            repair_ = MemoryRepair{std::move(parsed.problems), std::move(parsed.error), {}, {}};
            try {
                KeepBackup();
            } catch (const DataFileError& error) {
                // The load still succeeds. KeepBackup lets go of the original only after a copy is
                // kept, so the next save finds it and tries again.
                repair_->backupError = error.what();
            }
        }
    }
    // A blocked store shows its error straight after loading, before anyone tries to save.
    saveError_ = saveBlocked_;
    unsaved_ = false;
    Notify({MemoryChange::Kind::Reset, 0});
    return report;
}

std::string MemoryStore::BackupName(int number) const {
    // Number 0 gives "memories.csv.bak" and number 2 gives "memories.csv.2.bak" for a path of
    // "memories.csv".
    return number == 0 ? path_ + ".bak" : path_ + "." + std::to_string(number) + ".bak";
}

void MemoryStore::KeepBackup() {
    // Numbered in the order they are made: the first free number, so that no
    // copy is ever written over (memories.csv.bak first, the name older
    // versions used). Another program making the same name between the look
    // and the save is not guarded against: the folder is the user's own.
    int number = 0;
    while (files_.Exists(BackupName(number))) {
        // Numbers 0 to kMostMemoryBackups - 1 are tried; when all are taken the exception keeps
        // Save from replacing the damaged file.
        if (++number == kMostMemoryBackups) {
            throw DataFileError(
                SaveFailure(BackupName(number), "every name for a backup is taken"));
        }
    }
    std::string name = BackupName(number);
    if (number > 0) {
        // A start after a start without a change finds the same damaged file:
        // the copy the last one kept will do.
        try {
            // Only the newest copy is compared: with .bak and .1.bak there, number is 2 and .1.bak
            // is read. When it matches, name no longer equals BackupName(number) and the write
            // below is skipped.
            if (files_.ReadAll(BackupName(number - 1), kMemoryFileLimit) == unreadableOriginal_) {
                name = BackupName(number - 1);
            }
        } catch (const DataFileError&) {
            // Unreadable: a new copy it is.
        }
    }
    if (name == BackupName(number)) {
        WriteWhole(files_, name, *unreadableOriginal_);
    }
    // Reached only with a copy in place; a throw further up leaves the original set for another
    // try.
    unreadableOriginal_.reset();
    repair_->backupPath = std::move(name);
    repair_->backupError.clear();
}

std::string MemoryStore::TooLarge() const {
    // Measures the list as it stands, so callers make the change first and take it back if this
    // gives a reason. It builds the whole CSV text each time.
    if (ExportCsv().size() <= kMemoryFileLimit) {
        return {};
    }
    return "the memories would take more than " + files::SizeText(kMemoryFileLimit);
}

const Memory* MemoryStore::Find(MemoryId id) const {
    for (const StoredMemory& stored : memories_) {
        if (stored.id == id) {
            // Points into memories_, so the pointer holds only until the list is next changed.
            return &stored.memory;
        }
    }
    return nullptr;
}

StoredMemory* MemoryStore::FindStored(MemoryId id) {
    for (StoredMemory& stored : memories_) {
        if (stored.id == id) {
            return &stored;
        }
    }
    return nullptr;
}

std::vector<StoredMemory> MemoryStore::Sorted(MemorySort sort) const {
    return Filtered({}, sort);
}

std::vector<StoredMemory> MemoryStore::Filtered(std::string_view text, MemorySort sort) const {
    const QString wanted = Q(Trimmed(text));
    std::vector<StoredMemory> result;
    for (const StoredMemory& stored : memories_) {
        const Memory& m = stored.memory;
        // For 7074500 Hz both "7074500" and "7074.500" are searched, so "7074.5" finds it. A whole
        // number of kHz is written without decimals, so "7074.0" does not find 7074000 Hz.
        const bool matches =
            wanted.isEmpty() || Q(m.name).contains(wanted, Qt::CaseInsensitive) ||
            Q(m.mode).contains(wanted, Qt::CaseInsensitive) ||
            QString::number(m.dialHz).contains(wanted) ||
            (m.dialHz % 1000 == 0 ? QString::number(m.dialHz / 1000)
                                  : QString::number(static_cast<double>(m.dialHz) / 1000.0, 'f', 3))
                .contains(wanted);
        if (matches) {
            result.push_back(stored);
        }
    }
    // Names compare without regard to case; ties go by frequency, then by age.
    auto byName = [](const StoredMemory& a, const StoredMemory& b) {
        const int order = Q(a.memory.name).compare(Q(b.memory.name), Qt::CaseInsensitive);
        if (order != 0) {
            return order < 0;
        }
        if (a.memory.dialHz != b.memory.dialHz) {
            return a.memory.dialHz < b.memory.dialHz;
        }
        // Ids differ, so no two memories tie, and std::sort, which does not keep the order of
        // equals, still gives the same result each time.
        return a.id < b.id;
    };
    auto byFrequency = [&](const StoredMemory& a, const StoredMemory& b) {
        if (a.memory.dialHz != b.memory.dialHz) {
            return a.memory.dialHz < b.memory.dialHz;
        }
        return byName(a, b);
    };
    if (sort == MemorySort::ByName) {
        std::sort(result.begin(), result.end(), byName);
    } else {
        std::sort(result.begin(), result.end(), byFrequency);
    }
    return result;
}

StoreResult MemoryStore::Add(Memory memory) {
    Normalize(memory);
    if (std::string why = MemoryProblem(memory); !why.empty()) {
        return {false, 0, "Not added: " + why};
    }
    // A memory refused for size below has used up its id; that leaves a gap but no id is given
    // twice.
    const MemoryId id = nextId_++;
    memories_.push_back({id, std::move(memory)});
    if (std::string why = TooLarge(); !why.empty()) {
        memories_.pop_back();
        return {false, 0, "Not added: " + why};
    }
    // Saved before the listeners are told, so that they find SaveError() and Unsaved() up to date.
    // The result says changed even when the save failed.
    StoreResult result{true, id, SaveChange()};
    Notify({MemoryChange::Kind::Added, id});
    return result;
}

StoreResult MemoryStore::Rename(MemoryId id, std::string name) {
    const Memory* memory = Find(id);
    if (memory == nullptr) {
        return {false, id, "No such memory"};
    }
    // Edit gets a changed copy, so the new name passes the same trimming, checks and undo as any
    // other edit.
    Memory renamed = *memory;
    renamed.name = std::move(name);
    return Edit(id, std::move(renamed));
}

StoreResult MemoryStore::Edit(MemoryId id, Memory memory) {
    StoredMemory* stored = FindStored(id);
    if (stored == nullptr) {
        return {false, id, "No such memory"};
    }
    Normalize(memory);
    if (std::string why = MemoryProblem(memory); !why.empty()) {
        return {false, id, "Not changed: " + why};
    }
    // The old memory is held back so that it can be restored if the list has become too large.
    Memory previous = std::exchange(stored->memory, std::move(memory));
    if (std::string why = TooLarge(); !why.empty()) {
        stored->memory = std::move(previous);
        return {false, id, "Not changed: " + why};
    }
    StoreResult result{true, id, SaveChange()};
    Notify({MemoryChange::Kind::Edited, id});
    return result;
}

StoreResult MemoryStore::Remove(MemoryId id) {
    const auto found = std::find_if(memories_.begin(), memories_.end(),
                                    [id](const StoredMemory& stored) { return stored.id == id; });
    if (found == memories_.end()) {
        return {false, id, "No such memory"};
    }
    // No size check is needed, as the list only gets shorter.
    memories_.erase(found);
    StoreResult result{true, id, SaveChange()};
    Notify({MemoryChange::Kind::Removed, id});
    return result;
}

ImportReport MemoryStore::Import(std::string_view text, const ImportLimits& limits) {
    ImportReport report;
    ParsedMemories parsed = ParseMemoryFile(text, limits);
    report.problems = std::move(parsed.problems);
    report.adjusted = std::move(parsed.adjusted);
    report.error = std::move(parsed.error);
    const std::size_t before = memories_.size();
    for (Memory& memory : parsed.memories) {
        Normalize(memory);
        // The list already holds what this import has added so far, so a memory that stands twice
        // in the file is taken once and counted once as a duplicate.
        const bool there =
            std::any_of(memories_.begin(), memories_.end(),
                        [&](const StoredMemory& stored) { return stored.memory == memory; });
        if (there) {
            ++report.duplicates;
            continue;
        }
        memories_.push_back({nextId_++, std::move(memory)});
        ++report.added;
    }
    if (std::string why = TooLarge(); !why.empty()) {
        // New memories were only appended, so cutting back to the old length removes exactly those
        // and leaves the earlier ones alone.
        memories_.resize(before);
        report.added = 0;
        report.error = "Not imported: " + why;
        return report;
    }
    // An import that adds nothing neither writes the file nor tells the listeners.
    if (report.added > 0) {
        report.saveError = SaveChange();
        Notify({MemoryChange::Kind::Reset, 0});
    }
    return report;
}

ImportReport MemoryStore::ImportFile(const std::string& path, const ImportLimits& limits) {
    std::optional<std::string> text;
    try {
        text = files_.ReadAll(path, kMemoryImportLimit);
    } catch (const DataFileError& error) {
        ImportReport report;
        report.error = error.what();
        return report;
    }
    // Unlike in Load, a missing file is an error here, since the caller named it.
    if (!text) {
        ImportReport report;
        report.error = "There is no file \"" + path + "\"";
        return report;
    }
    return Import(*text, limits);
}

std::string MemoryStore::ExportCsv() const {
    std::vector<Memory> memories;
    memories.reserve(memories_.size());
    for (const StoredMemory& stored : memories_) {
        memories.push_back(stored.memory);
    }
    return MemoriesToCsv(memories);
}

bool MemoryStore::ExportFile(const std::string& path, std::string& error) const {
    try {
        // An export leaves saveError_ and unsaved_ alone: they speak only of the store's own file.
        WriteWhole(files_, path, ExportCsv());
        return true;
    } catch (const DataFileError& failure) {
        error = failure.what();
        return false;
    }
}

std::string MemoryStore::SaveChange() {
    // Set before the attempt and cleared only by a write that goes through, so a blocked or failed
    // save leaves it true.
    unsaved_ = true;
    return Save();
}

std::string MemoryStore::Save() {
    if (!saveBlocked_.empty()) {
        saveError_ = saveBlocked_;
        return saveError_;
    }
    try {
        // The damaged file is replaced only once a copy of it is kept.
        if (unreadableOriginal_) {
            try {
                KeepBackup();
            } catch (const DataFileError& error) {
                repair_->backupError = error.what();
                // Passed on to the outer catch, which records it as the save's error; the write of
                // the main file is skipped.
                throw;
            }
            // Told before the main file is written, so at this point listeners still see the
            // previous save state.
            Notify({MemoryChange::Kind::BackupKept, 0});
        }
        WriteWhole(files_, path_, ExportCsv());
        saveError_.clear();
        unsaved_ = false;
    } catch (const DataFileError& error) {
        saveError_ = error.what();
    }
    return saveError_;
}

std::size_t MemoryStore::AddListener(Listener listener) {
    // Handles count up and are not used again, so removing with an old one cannot hit a later
    // listener.
    const std::size_t handle = nextListener_++;
    listeners_.emplace_back(handle, std::move(listener));
    return handle;
}

void MemoryStore::RemoveListener(std::size_t handle) {
    std::erase_if(listeners_, [handle](const auto& entry) { return entry.first == handle; });
}

void MemoryStore::Notify(MemoryChange change) {
    // A listener may add or remove listeners: call those there now.
    const auto listeners = listeners_;
    for (const auto& [handle, listener] : listeners) {
        // Goes by the copy: a listener that an earlier one removes in this round is still called,
        // and one added now waits for the next change.
        listener(change);
    }
}

}  // namespace quendal::operating
