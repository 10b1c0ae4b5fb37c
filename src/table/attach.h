// The report's online table: attached once for the whole run and removed
// at its end when no one else holds it. Only the site command links this.
#pragma once

#include <sys/shm.h>

#include "table/online.h"

namespace table {

/// Identifier of the attached segment.
extern int shmid;
/// The attached table, read-only, indexed by slot.
extern const online_entry* online;
/// The segment's status record from the last successful query.
extern shmid_ds ipcbuf;

/// Gets and attaches the table read-only and returns its slot count; on
/// failure, a table of more than maxslots slots too, writes the message
/// and exits with status 1.
int attach_online();

/// Removes the table when no other process holds it, detaches, exits.
[[noreturn]] void quit(int status);

}  // namespace table
