#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "address_pool.h"
#include "datagram_handler.h"
#include "login_service.h"
#include "options.h"
#include "platform/tun_device.h"
#include "session_table.h"
#include "tun_forwarder.h"
#include "tunnel/datagram_socket.h"
#include "user_table.h"

namespace pelix::server {

// The whole server: socket, device, tables, and one thread for each of socket and device.
class Server {
  public:
    // Binds the socket and brings the device up; nothing runs yet.
    static Result<std::unique_ptr<Server>> create(const ServerOptions& options, UserTable users);
    ~Server();

    Endpoint localEndpoint() const { return socket_->LocalEndpoint(); }

    void start();
    // Ends both threads and removes the device; safe to call twice.
    void stop();

    // Sends an authentic CLOSE to every client and forgets them all.
    void closeAllSessions();
    // Silent: every datagram is ignored and nothing is sent to clients. Returns the new state.
    bool toggleSilent();

  private:
    Server(const ServerOptions& options, UserTable users, std::unique_ptr<DatagramSocket> socket,
           std::unique_ptr<TunDevice> tun);
    void receiveLoop();

    UserTable users_;
    AddressPool pool_;
    SessionTable sessions_;
    std::unique_ptr<DatagramSocket> socket_;
    std::unique_ptr<TunDevice> tun_;
    LoginService login_;
    DatagramBatch batch_;  // the receive thread's
    DatagramHandler handler_;
    std::optional<TunForwarder> forwarder_;
    std::atomic<bool> silent_;
    std::atomic<bool> stopping_{false};
    std::thread receiver_;
    std::thread tunReader_;
};

}  // namespace pelix::server
