#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "common/error.h"
#include "messages.h"
#include "tunnel/protocol.h"

namespace pelix::server {

// What a login is checked against, derived once from the stored password.
struct UserRecord {
    EncryptedPassword password;  // attribute 2 of an OPEN made with the right password
    Digest dataKey;
};

class UserTable {
  public:
    // Fails on an empty, overlong or duplicate name.
    Error add(std::string_view name, std::string_view password);
    // Lines "name:password"; blank lines and lines starting with '#' are skipped.
    Error loadFile(const std::string& path);

    const UserRecord* find(std::string_view name) const;
    bool empty() const { return users_.empty(); }

  private:
    std::map<std::string, UserRecord, std::less<>> users_;
};

}  // namespace pelix::server
