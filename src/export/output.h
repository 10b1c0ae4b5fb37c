// Where the export writes: standard output, or a file replaced atomically.
#pragma once

#include <cstdio>
#include <string>

/// An open output: standard output, or a temporary file beside path.
struct output {
  FILE* f = nullptr;
  std::string path, tmp;  // both empty for standard output
};

/// Opens path for an atomic replace, or standard output when path is
/// empty; false, with errno set, when the temporary file cannot be made.
bool openout(output& o, const std::string& path);

/// Finishes o: flushes it, and renames a temporary file over its path;
/// false, with errno set, when anything of it failed.
bool closeout(output& o);

/// Gives o up: removes its temporary file, leaving its path as it was.
void dropout(output& o);
