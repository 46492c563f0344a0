#pragma once

#include <memory>

#include "data/repositories/config_repo.h"
#include "data/repositories/settings_repo.h"
#include "data/sources/log_sink.h"
#include "domain/tunnel_controller.h"
#include "memory_credential_store.h"
#include "platform/pelix_bridge_factory.h"

// A tunnel controller over the desktop bridge and the real engine library, with profiles and
// passwords kept in memory: what the end-to-end programs connect through.
struct RealEngineTunnel {
    std::shared_ptr<PelixBridge> bridge = createBridge();
    std::shared_ptr<ConfigRepo> configs =
        std::make_shared<ConfigRepo>(std::make_shared<MemoryCredentialStore>());
    LogSink log;
    TunnelController controller{
        TunnelControllerDeps{.bridge = [b = bridge] { return b; },
                             .configRepo = [c = configs] { return c; },
                             .settingsRepo = [] { return SettingsRepo::open(); },
                             .replaceLoginDraft = [](const LoginDraft&) {},
                             .log = &log}};
};
