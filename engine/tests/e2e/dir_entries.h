#pragma once

#include <dirent.h>

#include <cstddef>

namespace pelix::test {

// Entries of a directory other than dot files: with /proc/self/fd and /proc/self/task, what
// the process holds, to show that something gave back all it took.
inline size_t countEntries(const char* dir) {
    size_t n = 0;
    if (DIR* d = opendir(dir)) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

}  // namespace pelix::test
