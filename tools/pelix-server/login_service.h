#pragma once

#include <cstdint>
#include <vector>

#include "address_pool.h"
#include "common/endpoint.h"
#include "common/srv_config.h"
#include "messages.h"
#include "session_table.h"
#include "user_table.h"

namespace pelix::server {

// Answers OPEN: checks name and password, hands out the user's address and opens a session.
class LoginService {
  public:
    // `offer` holds what every OPENACK announces: MTU, DNS servers, gateway, Encrypt.
    LoginService(const UserTable& users, AddressPool& pool, SessionTable& sessions, SrvConfig offer)
        : users_(users), pool_(pool), sessions_(sessions), offer_(std::move(offer)) {}

    // An OPENACK, or an error answer whose text names the reason ("invname", "invpass").
    std::vector<uint8_t> answer(const OpenRequest& req, const Endpoint& from);

  private:
    const UserTable& users_;
    AddressPool& pool_;
    SessionTable& sessions_;
    const SrvConfig offer_;
};

}  // namespace pelix::server
