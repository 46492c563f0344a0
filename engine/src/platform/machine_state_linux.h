#pragma once

#include <map>
#include <mutex>
#include <string>

#include "common/error.h"

namespace pelix {

// What this run changed on the machine and must undo: each change is recorded before it is made
// and dropped once undone, so a file that outlives a run names what a crash left behind.
//
// Entries are key/value lines; each part of the engine owns its keys. The file is private to
// the user (0600) and replaced whole by a rename, so a crash leaves either the old or the new
// content, never half of it. Thread-safe.
class MachineState {
  public:
    // An empty path records nothing (there is no private place for the file).
    explicit MachineState(std::string path);

    const std::string& Path() const { return path_; }

    // Records or replaces one entry and writes the file before returning. A key is made of
    // [a-z0-9_.-]; a value is one line.
    Error Put(const std::string& key, const std::string& value);
    // Forgets one entry; the file goes with the last one.
    Error Drop(const std::string& key);

    struct Leftovers {
        std::map<std::string, std::string> entries;
        std::string problem;  // why a file that was there could not be used; it is removed
    };
    // What an earlier run left, read from the file once per object (later calls find nothing).
    // The entries stay recorded until dropped, so what cannot be undone now is tried again.
    Leftovers TakeLeftovers();

  private:
    // Each with mu_ held.
    void load();  // reads the file once, before this run first writes it
    Error write();

    const std::string path_;
    std::mutex mu_;
    std::map<std::string, std::string> entries_;
    std::map<std::string, std::string> leftovers_;
    std::string loadProblem_;
    bool loaded_ = false;
    bool taken_ = false;
};

// The file's place in the user's runtime directory ($XDG_RUNTIME_DIR, /run/user/<uid>, for root
// /run), the first one that exists, belongs to the user and no one else may write to; empty
// when there is none.
std::string DefaultMachineStatePath();

}  // namespace pelix
