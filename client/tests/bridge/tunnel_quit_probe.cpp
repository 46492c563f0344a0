// Connects through the tunnel controller and the desktop bridge to the real engine, then quits
// the application with the tunnel up, as closing the window does. Prints "running" once the
// tunnel is up. Run by tunnel_e2e_test inside the e2e namespaces.
// Usage: tunnel_quit_probe <server host:port> <adapter name>
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "real_engine_tunnel.h"
#include "temp_home.h"

namespace {

QCoro::Task<> connectThenQuit(TunnelController* controller, ConfigProfile profile) {
    co_await controller->connect(profile, QStringLiteral("secret"));
    const bool up = controller->view().state == TunnelState::running;
    std::printf(up ? "running\n" : "not running\n");
    std::fflush(stdout);
    QCoreApplication::exit(up ? 0 : 1);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: tunnel_quit_probe <server host:port> <adapter name>\n");
        return 2;
    }
    TempHome home;
    RealEngineTunnel tunnel;
    TunnelController& controller = tunnel.controller;
    const ConfigProfile profile{.id = "quit",
                                .name = "quit",
                                .serverAddr = args[1],
                                .interfaceName = args[2],
                                .username = "alice"};
    QTimer::singleShot(0, &controller,
                       [&controller, profile] { connectThenQuit(&controller, profile); });
    return QCoreApplication::exec();
}
