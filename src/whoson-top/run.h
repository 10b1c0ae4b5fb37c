// whoson-top's two ways to run: the live screen and the batch mode.
#pragma once

#include "whoson-top/options.h"

namespace top {

/// Shows the live screen until q, Ctrl-C, a signal, o.count refreshes or
/// the terminal going away (status 1); returns the exit status.
int runscreen(const topoptions& o);

/// Writes o.count lines (no end for 0), one each refresh; returns the
/// exit status: 1 when a reading failed or a write did, 0 when the
/// reader went away.
int runbatch(const topoptions& o);

}  // namespace top
