/*
 * Turns a parsed OPEN into the bytes to send back. The checks run in a fixed order, name,
 * password, address, and the first that fails goes to refuse, which logs the reason and puts the
 * same text in the error answer. Neither the pool nor the session table is touched until the
 * password has matched.
 */
#include "login_service.h"

#include <openssl/crypto.h>

#include "log_line.h"

namespace pelix::server {
namespace {

// The error answers the client matches on to tell the user which of name and password was wrong.
constexpr std::string_view kUnknownUser = "invname";
constexpr std::string_view kWrongPassword = "invpass";

std::vector<uint8_t> refuse(std::string_view user, const Endpoint& from, std::string_view why) {
    LogLine("login refused for '" + PrintableText(user) + "' from " + from.toString() + ": " +
            std::string(why));
    return BuildErrorAnswer(why);
}

}  // namespace

std::vector<uint8_t> LoginService::answer(const OpenRequest& req, const Endpoint& from) {
    const UserRecord* user = users_.find(req.user);
    if (user == nullptr) return refuse(req.user, from, kUnknownUser);
    // The test for a missing password comes first because the comparison dereferences it.
    // CRYPTO_memcmp takes the same time wherever the bytes differ.
    if (!req.password ||
        CRYPTO_memcmp(req.password->data(), user->password.data(), user->password.size()) != 0) {
        return refuse(req.user, from, kWrongPassword);
    }
    auto vip = pool_.assign(req.user);
    if (!vip.ok()) return refuse(req.user, from, vip.error.text());

    const auto opened =
        sessions_.open(std::string(req.user), from, vip.value, user->dataKey, offer_.Encrypt);
    // Works on a copy, so one login's SID, Token and VIP never reach the next answer.
    SrvConfig conf = offer_;
    conf.SID = opened.peer.conf.SID;
    conf.Token = opened.peer.conf.Token;
    conf.VIP = vip.value;
    LogLine("login " + PrintableText(req.user) + " from " + from.toString() + ": vip " +
            conf.VIP.toString() + ", sid " + HexText(conf.SID) + ", token " + HexText(conf.Token) +
            (opened.replaced ? " (previous session ended)" : ""));
    return BuildOpenAck(conf);
}

}  // namespace pelix::server
