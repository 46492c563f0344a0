#pragma once

// Prepares the process before anything else runs.
namespace cli_process {

// The installed launcher hands CAP_NET_ADMIN over as an ambient capability: it stays with this
// process and does not pass on to any program started from it (a D-Bus helper, say).
void keepCapabilitiesToSelf();

}  // namespace cli_process
