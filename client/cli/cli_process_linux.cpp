/*
 * Clears the calling thread's ambient capabilities, which a program it executes would otherwise
 * inherit.
 */
#include <sys/prctl.h>

#include "cli/cli_process.h"

namespace cli_process {

void keepCapabilitiesToSelf() {
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
}

}  // namespace cli_process
