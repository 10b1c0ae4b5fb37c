// Basic authentication against bcrypt hashes: answers kept in a cache,
// the hashing on a thread of its own so that no connection waits on it
// but the one that asked.
#pragma once

#include <map>
#include <string>

/// What authcheck found.
enum class authresult { granted, denied, pending };

/// Starts checking against users (user name to bcrypt hash).
void authstart(const std::map<std::string, std::string>& users);

/// Checks against users from now on: the web configuration was read again.
void authusers(const std::map<std::string, std::string>& users);

/// Stops the hashing thread; every check still pending is denied.
void authstop();

/// Checks user and password. A cached answer is given at once; else the
/// check is queued, pending is returned, and done(arg, granted) is called
/// on the hashing thread when it is known. An unknown user is checked
/// against a decoy hash, so that the time taken tells nothing.
authresult authcheck(const std::string& user,
                     const std::string& password,
                     void (*done)(void* arg, bool granted),
                     void* arg);

/// The most answers the cache keeps, as the exporter toolkit's.
constexpr size_t authcachesize = 100;
