// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "operating/DataFiles.hpp"
#include "operating/Memory.hpp"

namespace quendal::operating {

// A memory's handle in its store; never reused within the store's life.
using MemoryId = std::uint64_t;

struct StoredMemory {
    MemoryId id = 0;
    Memory memory;
};

enum class MemorySort { ByFrequency, ByName };

// What changed, for listeners. Reset: the whole list (a load or an import).
struct MemoryChange {
    enum class Kind { Added, Edited, Removed, Reset };
    Kind kind = Kind::Reset;
    MemoryId id = 0;  // 0 for Reset
};

// The outcome of a change. `changed`: the change was made (a refused one
// leaves the store as it was). `error`: why it was refused, or, with
// `changed`, why it could not be saved (it stays in the store, unsaved, and
// the next change or Save() tries again).
struct StoreResult {
    bool changed = false;
    MemoryId id = 0;  // the memory concerned; for Add the new one
    std::string error;
    bool Ok() const { return changed && error.empty(); }
};

// What a load or import took in and what it skipped.
struct ImportReport {
    std::size_t added = 0;
    std::size_t duplicates = 0;  // equal to a memory already there, not added again
    std::vector<LineProblem> problems;
    std::string error;      // the file as a whole: unreadable, not a memory file
    std::string saveError;  // what was taken in could not be saved
};

// The operator's memories, kept in a file of their own (DefaultMemoryFilePath())
// and saved atomically after every change. A save that fails leaves the
// previous file whole; the memories stay in the store and the error is
// returned (and kept in SaveError()) until a later save goes through. Not
// thread-safe: use it from one thread (the window's).
class MemoryStore {
public:
    using Listener = std::function<void(const MemoryChange&)>;

    // Nothing is read until Load().
    MemoryStore(DataFiles& files, std::string path);

    const std::string& Path() const { return path_; }

    // Reads the file, replacing what the store holds: a missing file is an
    // empty list, bad lines are skipped and reported with their numbers. When
    // lines were skipped, the next save first keeps the file as it was in
    // Path() + ".bak", so that what could not be read is not lost; so it does
    // for a file that is not a memory file at all. A file that is there but
    // cannot be read is never saved over: every save fails with the reason
    // until a Load() reads it.
    ImportReport Load();

    // In the order added.
    const std::vector<StoredMemory>& All() const { return memories_; }
    std::size_t Size() const { return memories_.size(); }
    const Memory* Find(MemoryId id) const;
    std::vector<StoredMemory> Sorted(MemorySort sort) const;
    // Those whose name, mode or frequency (as Hz, e.g. "7074000", or kHz, e.g.
    // "7074") contains `text`, ignoring case; all for an empty text.
    std::vector<StoredMemory> Filtered(std::string_view text, MemorySort sort) const;

    // Names are kept without spaces at either end. Refused when MemoryProblem
    // finds one, or for an unknown id.
    StoreResult Add(Memory memory);
    StoreResult Rename(MemoryId id, std::string name);
    StoreResult Edit(MemoryId id, Memory memory);
    StoreResult Remove(MemoryId id);

    // Adds the memories of our CSV or a gqrx bookmark file (told apart by
    // content), skipping bad lines (reported with their numbers) and memories
    // equal to one already there; saves once at the end.
    ImportReport Import(std::string_view text);
    ImportReport ImportFile(const std::string& path);

    // All memories as our CSV, in the order added.
    std::string ExportCsv() const;
    // Written atomically; false and the reason when it fails.
    bool ExportFile(const std::string& path, std::string& error) const;

    // Saves now (after a failed save, to try again); empty or the error.
    std::string Save();
    // The last save's error; empty when the file holds the store.
    const std::string& SaveError() const { return saveError_; }

    // Called after every change; the handle removes it.
    std::size_t AddListener(Listener listener);
    void RemoveListener(std::size_t handle);

private:
    StoredMemory* FindStored(MemoryId id);
    void Notify(MemoryChange change);

    DataFiles& files_;
    std::string path_;
    std::vector<StoredMemory> memories_;
    MemoryId nextId_ = 1;
    std::string saveError_;
    // The file as it was loaded when it had lines that were skipped; kept in
    // path_ + ".bak" before the first save replaces it.
    std::optional<std::string> unreadableOriginal_;
    // Why saving would lose a file that could not be read; empty when it would not.
    std::string saveBlocked_;
    std::vector<std::pair<std::size_t, Listener>> listeners_;
    std::size_t nextListener_ = 1;
};

}  // namespace quendal::operating
