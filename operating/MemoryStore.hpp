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
// BackupKept: a damaged file whose copy could not be kept at Load() has been
// kept by a later save (Repair() names it).
struct MemoryChange {
    enum class Kind { Added, Edited, Removed, Reset, BackupKept };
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

// What a load or import took in, what it skipped and what it changed.
struct ImportReport {
    std::size_t added = 0;
    std::size_t duplicates = 0;  // equal to a memory already there, not added again
    std::vector<LineProblem> problems;
    // An import's lines taken in with a change (ParsedMemories::adjusted).
    std::vector<LineProblem> adjusted;
    std::string error;      // the file as a whole: unreadable, not a memory file
    std::string saveError;  // what was taken in could not be saved
};

// A loaded memories' file that had to be repaired: the lines left out (or why
// it is no memory file at all) and where the file as it was is kept.
struct MemoryRepair {
    std::vector<LineProblem> problems;
    std::string error;
    std::string backupPath;   // empty until a copy is kept
    std::string backupError;  // why no copy could be kept yet
};

// The most the memories' file may hold: thousands of memories in a few
// hundred kilobytes, so 4 MiB is far beyond any real list, and a file that
// never ends is refused unread. A change that would make the file larger is
// refused, so that what is saved can always be read at the next start.
inline constexpr std::uint64_t kMemoryFileLimit = 4 * 1024 * 1024;
// The most a file to import (ours or gqrx's bookmarks) may hold.
inline constexpr std::uint64_t kMemoryImportLimit = 4 * 1024 * 1024;
// How many numbered copies of damaged files are kept at most.
inline constexpr int kMostMemoryBackups = 1000;

// The operator's memories, kept in a file of their own (DefaultMemoryFilePath())
// and saved atomically after every change. A save that fails leaves the
// previous file whole; the change stays in the store (so that nothing the
// operator did is lost) and the error is returned and kept in SaveError(),
// for the view to say that the file does not hold the list, until a later
// save goes through. Not thread-safe: use it from one thread (the window's).
class MemoryStore {
public:
    using Listener = std::function<void(const MemoryChange&)>;

    // Nothing is read until Load().
    MemoryStore(DataFiles& files, std::string path);

    const std::string& Path() const { return path_; }

    // Reads the file, replacing what the store holds: a missing file is an
    // empty list, bad lines are skipped and reported with their numbers. When
    // lines were skipped, or the file is no memory file at all, the file as it
    // was is kept at once in a backup of its own (Repair()), so that what
    // could not be read is not lost when the next save replaces it: the
    // first free name of memories.csv.bak, memories.csv.1.bak,
    // memories.csv.2.bak, ... (an older backup is never written over), unless
    // the newest backup already holds these very bytes. When no copy can be
    // made, every save tries again first and fails while it cannot. A file
    // that is there but cannot be read (no regular file, past
    // kMemoryFileLimit, not permitted) is never saved over: every save fails
    // with the reason until a Load() reads it.
    ImportReport Load();
    // What the last Load() had to repair; nothing when the file was whole.
    const std::optional<MemoryRepair>& Repair() const { return repair_; }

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
    // content), each held to `limits`, skipping bad lines (reported with their
    // numbers) and memories equal to one already there; saves once at the
    // end. Refused whole when the memories would no longer fit kMemoryFileLimit.
    ImportReport Import(std::string_view text, const ImportLimits& limits);
    // The file read up to kMemoryImportLimit, never waiting for a FIFO.
    ImportReport ImportFile(const std::string& path, const ImportLimits& limits);

    // All memories as our CSV, in the order added.
    std::string ExportCsv() const;
    // Written atomically; false and the reason when it fails.
    bool ExportFile(const std::string& path, std::string& error) const;

    // Saves now (after a failed save, to try again); empty or the error.
    std::string Save();
    // The last save's error; empty when the file holds the store.
    const std::string& SaveError() const { return saveError_; }
    // Whether the store holds changes its file does not (their save failed).
    bool Unsaved() const { return unsaved_; }

    // Called after every change; the handle removes it.
    std::size_t AddListener(Listener listener);
    void RemoveListener(std::size_t handle);

private:
    StoredMemory* FindStored(MemoryId id);
    void Notify(MemoryChange change);
    // Why the memories as they are now would not fit their file; empty when they do.
    std::string TooLarge() const;
    // Save() after a change, which is unsaved until a save goes through.
    std::string SaveChange();
    // Keeps unreadableOriginal_ in a numbered backup; throws DataFileError.
    void KeepBackup();
    std::string BackupName(int number) const;

    DataFiles& files_;
    std::string path_;
    std::vector<StoredMemory> memories_;
    MemoryId nextId_ = 1;
    std::string saveError_;
    bool unsaved_ = false;
    // The file as it was loaded when it had lines that were skipped, until a
    // copy of it is kept; no save replaces the file before.
    std::optional<std::string> unreadableOriginal_;
    std::optional<MemoryRepair> repair_;
    // Why saving would lose a file that could not be read; empty when it would not.
    std::string saveBlocked_;
    std::vector<std::pair<std::size_t, Listener>> listeners_;
    std::size_t nextListener_ = 1;
};

}  // namespace quendal::operating
