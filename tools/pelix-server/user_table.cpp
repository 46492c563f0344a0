/*
 * Holds what a login is checked against, by user name. Passwords come from a file or from direct
 * calls, and both ways end in add(), which runs the client's own request building and parsing and
 * stores only the derived check and data key.
 */
#include "user_table.h"

#include <fstream>

namespace pelix::server {

Error UserTable::add(std::string_view name, std::string_view password) {
    if (name.empty()) return Error("empty user name");
    if (users_.contains(name)) return Error("duplicate user '" + std::string(name) + "'");
    // Derive exactly what a client with this password sends, so the check cannot drift from it.
    auto req = SerializeAuthReq(name, password, 0);
    if (!req.ok()) return req.error;
    const auto open = ParseOpen(req.value.datagram);
    if (!open || !open->password) return Error("cannot derive the password check");
    users_.emplace(std::string(name), UserRecord{*open->password, req.value.dataKey});
    return {};
}

Error UserTable::loadFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) return Error("cannot read users file '" + path + "'");
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // getline leaves the carriage return of a CRLF file, which would otherwise become part of
        // the password.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            return Error(path + ":" + std::to_string(number) + ": expected name:password");
        }
        std::string_view view = line;
        // The first colon ends the name, so a password may contain more: "  ann:a:b" gives "ann"
        // and "a:b". Blanks before the name are dropped, others are kept. Users added before a bad
        // line stay in the table.
        if (Error e = add(view.substr(first, colon - first), view.substr(colon + 1))) {
            return Error::wrap(path + ":" + std::to_string(number), e);
        }
    }
    return {};
}

const UserRecord* UserTable::find(std::string_view name) const {
    // The transparent comparator lets a string_view be looked up without building a string. Map
    // entries do not move, so the returned pointer survives later additions.
    const auto it = users_.find(name);
    return it == users_.end() ? nullptr : &it->second;
}

}  // namespace pelix::server
