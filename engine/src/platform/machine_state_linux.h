#pragma once

#include <map>
#include <mutex>
#include <string>

#include "common/error.h"
#include "platform/unique_fd_linux.h"

namespace pelix {

// What this run changed on the machine and must undo: each change is recorded before it is made
// and dropped once undone, so a file that outlives a run names what a crash left behind.
//
// Entries are key/value lines; each part of the engine owns its keys. The file is private to
// the user (0600) and replaced whole by a rename, so a crash leaves either the old or the new
// content, never half of it. Thread-safe.
//
// One process at a time owns the file: from its first entry until its last is dropped it holds
// a lock on a file beside it (the kernel lets go when the process dies). Another process's
// object then finds no leftovers and may record nothing, so it never undoes or overwrites
// changes that still stand.
class MachineState {
  public:
    // An empty path records nothing (there is no private place for the file).
    explicit MachineState(std::string path);

    const std::string& Path() const { return path_; }

    // Records or replaces one entry and writes the file before returning. A key is made of
    // [a-z0-9_.-]; a value is one line. Fails while another process owns the file.
    Error Put(const std::string& key, const std::string& value);
    // Forgets one entry; the file goes with the last one.
    Error Drop(const std::string& key);

    struct Leftovers {
        std::map<std::string, std::string> entries;
        std::string problem;  // why a file that was there could not be used; it is removed
    };
    // What runs that are gone left, each entry handed out once: found when this object first
    // owns the file, and again whenever it owns it anew after another owner died. The entries
    // stay recorded until dropped, so what cannot be undone now is tried again at the next
    // start. Nothing while another process owns the file: its changes still stand.
    Leftovers TakeLeftovers();

  private:
    // Each with mu_ held.
    // Takes the lock unless held already; on taking it, reads what a dead owner left. Fails
    // (and sets `busy`) while another process holds it.
    Error own(bool* busy = nullptr);
    void disown();
    void load();
    Error write();

    const std::string path_;
    std::mutex mu_;
    // Open while this object owns the file. What it still records at its end stays in the file
    // for the next owner to undo.
    UniqueFd lockFd_;
    std::map<std::string, std::string> entries_;
    std::map<std::string, std::string> leftovers_;
    std::string loadProblem_;
};

// The file's place in the user's runtime directory ($XDG_RUNTIME_DIR, /run/user/<uid>, for root
// /run), the first one that exists, belongs to the user and no one else may write to; empty
// when there is none.
std::string DefaultMachineStatePath();

}  // namespace pelix
