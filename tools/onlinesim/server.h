// The server's side of the online table, for the stand-in server.
#pragma once

#include <cstddef>

#include "table/online.h"

namespace sim {

/// Creates a new online table of size bytes under key; returns its id, or
/// -1 with errno set (EEXIST when one already exists under the key).
int createtable(size_t size, int mode, key_t key = table::onlinekey);

/// Attaches table id for writing; returns null on failure.
table::online_entry* attachrw(int id);

/// Detaches a table attached by attachrw.
void detachrw(table::online_entry* p);

/// Removes table id; returns false when it is gone already or refused.
bool droptable(int id);

}  // namespace sim
