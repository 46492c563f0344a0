#pragma once

#include <memory>

#include "domain/pelix_bridge.h"

// A new desktop bridge; its worker starts with the first request.
std::unique_ptr<PelixBridge> createBridge();
