/*
 * Loads the engine library with dlopen and looks its exports up by name into a table of typed
 * function pointers. The first missing export turns the whole open into an error, so a returned
 * table has no null entries. A fresh copy goes through the same path from a temporary file that is
 * removed once loading was tried. Text handed out by the library is copied, then released through
 * the library's own FreeString.
 */
#include "support/pelix_library.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>

namespace pelix::test {
namespace {

// `Fn` is deduced from the field passed in, so the untyped symbol takes the signature declared in
// pelix.h; a failed lookup leaves the field as it was.
template <class Fn>
Error resolve(void* handle, const char* name, Fn& fn) {
    void* symbol = dlsym(handle, name);
    if (!symbol) return Error(std::string("missing export ") + name);
    fn = reinterpret_cast<Fn>(symbol);
    return {};
}

}  // namespace

Result<PelixLibrary> PelixLibrary::Open(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return Error(std::string("dlopen: ") + dlerror());
    PelixLibrary lib;
    // The braced list is built before the loop body runs, so all names are looked up first, and
    // the error returned is the first in list order.
    for (Error err : {
             resolve(handle, "PELIXInit", lib.Init),
             resolve(handle, "PELIXLogin", lib.Login),
             resolve(handle, "PELIXStart", lib.Start),
             resolve(handle, "PELIXStop", lib.Stop),
             resolve(handle, "PELIXLogout", lib.Logout),
             resolve(handle, "PELIXGetState", lib.GetState),
             resolve(handle, "PELIXGetSrvConfig", lib.GetSrvConfig),
             resolve(handle, "PELIXReadStats", lib.ReadStats),
             resolve(handle, "PELIXUpdateInterface", lib.UpdateInterface),
             resolve(handle, "PELIXReconnect", lib.Reconnect),
             resolve(handle, "PELIXSetTunFd", lib.SetTunFd),
             resolve(handle, "PELIXGetLastError", lib.GetLastError),
             resolve(handle, "PELIXFreeString", lib.FreeString),
         }) {
        if (err) return err;
    }
    return lib;
}

Result<PelixLibrary> PelixLibrary::OpenFreshCopy(const std::string& path) {
    namespace fs = std::filesystem;
    // mkdtemp overwrites the six X characters in place, so afterwards `dir` names the new
    // directory.
    std::string dir = (fs::temp_directory_path() / "pelix-lib-XXXXXX").string();
    if (!mkdtemp(dir.data())) return Error("mkdtemp failed");
    const fs::path copy = fs::path(dir) / fs::path(path).filename();
    std::error_code ec;
    fs::copy_file(path, copy, ec);
    // Loading must come before the removal below, which also overwrites `ec`.
    auto lib = ec ? Result<PelixLibrary>(Error("copy library: " + ec.message())) : Open(copy);
    // An open library stays mapped without its file.
    fs::remove_all(dir, ec);
    return lib;
}

std::string PelixLibrary::take(char* s) const {
    if (!s) return "(null)";
    std::string out(s);
    FreeString(s);
    return out;
}

}  // namespace pelix::test
