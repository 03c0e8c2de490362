// SPDX-License-Identifier: GPL-3.0-or-later
#include "operating/MemoryStore.hpp"

#include <QString>
#include <algorithm>

#include "operating/Csv.hpp"

namespace quendal::operating {
namespace {

// Keeps the memories in the order added and writes the whole list to its file after an accepted
// change. A change is trimmed, checked, applied to memories_, saved and then announced, so a
// listener sees the new list and the outcome in SaveError(). Load leaves two guards for Save:
// saveBlocked_ stops saving over a file that could not be read, and unreadableOriginal_ calls for
// a backup first. Ids come from nextId_, which only counts up, across loads too.
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Commit puts the new content in place. If Write throws, the sink is dropped uncommitted and the
// old file stays; the DataFileError goes on to the caller.
void WriteWhole(DataFiles& files, const std::string& path, std::string_view content) {
    const std::unique_ptr<DataSink> sink = files.CreateForWriting(path);
    sink->Write(content);
    sink->Commit();
}

void Normalize(Memory& memory) {
    memory.name = std::string(Trimmed(memory.name));
}

}  // namespace

MemoryStore::MemoryStore(DataFiles& files, std::string path)
    : files_(files), path_(std::move(path)) {}

ImportReport MemoryStore::Load() {
    ImportReport report;
    // The list and both guards are cleared before reading, so a failed read leaves an empty store.
    // nextId_ is not reset, and ids handed out before the load are no longer found.
    memories_.clear();
    unreadableOriginal_.reset();
    saveBlocked_.clear();
    std::optional<std::string> text;
    try {
        text = files_.ReadAll(path_);
    } catch (const DataFileError& error) {
        report.error = error.what();
        saveBlocked_ = "Not saved: the memories' file could not be read (" +
                       std::string(error.what()) + ") and would be lost";
    }
    // A missing file gives no text and no error: the list stays empty and saving is allowed.
    if (text) {
        ParsedMemories parsed = ParseMemoryFile(*text);
        report.problems = parsed.problems;
        report.error = parsed.error;
        if (!parsed.problems.empty() || !parsed.error.empty()) {
            // The whole text is kept, not just the bad lines, because the next save writes only
            // the memories that were understood.
            unreadableOriginal_ = *text;
        }
        for (Memory& memory : parsed.memories) {
            Normalize(memory);
            memories_.push_back({nextId_++, std::move(memory)});
            ++report.added;
        }
    }
    saveError_ = saveBlocked_;
    Notify({MemoryChange::Kind::Reset, 0});
    return report;
}

// The pointer leads into memories_ and holds only until the list next changes.
const Memory* MemoryStore::Find(MemoryId id) const {
    for (const StoredMemory& stored : memories_) {
        if (stored.id == id) {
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
        // The kHz form has no decimals for whole kHz and three otherwise: 7074000 Hz is searched
        // as "7074000" and "7074", 7074500 Hz as "7074500" and "7074.500", so "7074.5" finds the
        // latter.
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
        // Ids are unique, so no two entries compare equal and the order is the same each time,
        // although std::sort does not keep the order of equal elements.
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
        // A refused memory uses up no id; the result carries 0.
        return {false, 0, "Not added: " + why};
    }
    const MemoryId id = nextId_++;
    memories_.push_back({id, std::move(memory)});
    // Saving comes after push_back, so that the file includes the new memory. A failed save does
    // not take it out again: changed stays true and the error goes along.
    StoreResult result{true, id, Save()};
    Notify({MemoryChange::Kind::Added, id});
    return result;
}

// Changes the name in a copy and hands it to Edit, which does the trimming, the check, the save
// and the notice to listeners.
StoreResult MemoryStore::Rename(MemoryId id, std::string name) {
    const Memory* memory = Find(id);
    if (memory == nullptr) {
        return {false, id, "No such memory"};
    }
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
    // The check comes before the assignment below, so a refused edit leaves the stored memory
    // untouched.
    if (std::string why = MemoryProblem(memory); !why.empty()) {
        return {false, id, "Not changed: " + why};
    }
    stored->memory = std::move(memory);
    StoreResult result{true, id, Save()};
    Notify({MemoryChange::Kind::Edited, id});
    return result;
}

StoreResult MemoryStore::Remove(MemoryId id) {
    const auto found = std::find_if(memories_.begin(), memories_.end(),
                                    [id](const StoredMemory& stored) { return stored.id == id; });
    if (found == memories_.end()) {
        return {false, id, "No such memory"};
    }
    memories_.erase(found);
    StoreResult result{true, id, Save()};
    Notify({MemoryChange::Kind::Removed, id});
    return result;
}

ImportReport MemoryStore::Import(std::string_view text) {
    ImportReport report;
    ParsedMemories parsed = ParseMemoryFile(text);
    report.problems = std::move(parsed.problems);
    report.error = std::move(parsed.error);
    for (Memory& memory : parsed.memories) {
        Normalize(memory);
        // The search covers memories added earlier in this same import, so a line repeated in the
        // file is taken once. All fields count: the same name and frequency with another filter
        // width is not a duplicate.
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
    // When nothing new came in, the file is not written and listeners are not called.
    if (report.added > 0) {
        report.saveError = Save();
        Notify({MemoryChange::Kind::Reset, 0});
    }
    return report;
}

// Unlike Load, this treats a missing file as an error, since the caller named it.
ImportReport MemoryStore::ImportFile(const std::string& path) {
    std::optional<std::string> text;
    try {
        text = files_.ReadAll(path);
    } catch (const DataFileError& error) {
        ImportReport report;
        report.error = error.what();
        return report;
    }
    if (!text) {
        ImportReport report;
        report.error = "There is no file \"" + path + "\"";
        return report;
    }
    return Import(*text);
}

std::string MemoryStore::ExportCsv() const {
    std::vector<Memory> memories;
    memories.reserve(memories_.size());
    for (const StoredMemory& stored : memories_) {
        memories.push_back(stored.memory);
    }
    return MemoriesToCsv(memories);
}

// Sets error only on failure; on success it keeps what the caller had in it.
bool MemoryStore::ExportFile(const std::string& path, std::string& error) const {
    try {
        WriteWhole(files_, path, ExportCsv());
        return true;
    } catch (const DataFileError& failure) {
        error = failure.what();
        return false;
    }
}

// Writes the whole list each time, so one successful save also catches up on changes whose own
// save failed.
std::string MemoryStore::Save() {
    if (!saveBlocked_.empty()) {
        saveError_ = saveBlocked_;
        return saveError_;
    }
    try {
        if (unreadableOriginal_) {
            // The backup goes first: if it fails, the catch below skips the main write, the
            // original stays in place and the next save tries the backup again. Once written it is
            // dropped from memory, so later saves do not write it anew.
            WriteWhole(files_, path_ + ".bak", *unreadableOriginal_);
            unreadableOriginal_.reset();
        }
        WriteWhole(files_, path_, ExportCsv());
        saveError_.clear();
    } catch (const DataFileError& error) {
        saveError_ = error.what();
    }
    return saveError_;
}

std::size_t MemoryStore::AddListener(Listener listener) {
    const std::size_t handle = nextListener_++;
    listeners_.emplace_back(handle, std::move(listener));
    return handle;
}

// Handles are not reused, so removing one twice, or an unknown one, does nothing.
void MemoryStore::RemoveListener(std::size_t handle) {
    std::erase_if(listeners_, [handle](const auto& entry) { return entry.first == handle; });
}

void MemoryStore::Notify(MemoryChange change) {
    // A listener may add or remove listeners: call those there now.
    const auto listeners = listeners_;
    // A listener removed by an earlier one is still called in this round; one added now is first
    // called at the next change.
    for (const auto& [handle, listener] : listeners) {
        listener(change);
    }
}

}  // namespace quendal::operating
