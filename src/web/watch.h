// The connections' watch, on a thread of its own: a request's headers
// must come within a bound however the client trickles them, and the
// memory that a crowd of connections took is given back once it leaves.
#pragma once

#include <chrono>

/// A connection the watch knows.
struct watched;

/// Starts watching: a request's headers must all be in within bound of
/// the connection's opening or, on a connection kept alive, of the
/// previous answer; a connection that overruns it is shut down, and so is
/// one whose client closed its side while it waits for a request.
void watchstart(std::chrono::milliseconds bound);

/// Stops watching, once every watched connection is closed.
void watchstop();

/// Watches the connection on socket fd, just opened; null when out of
/// memory (it goes unwatched).
watched* watchopen(int fd);

/// Notes that w's request's headers are in.
void watchheaders(watched* w);

/// Notes that w's request is answered: it awaits the next request.
void watchanswered(watched* w);

/// Forgets w, closed, and frees it.
void watchclose(watched* w);
