// Runs a fuzz target over files and directories of inputs, without libFuzzer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

/// Runs the target on the file at p.
static void replay(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::vector<char> in((std::istreambuf_iterator<char>(f)), {});
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(in.data()), in.size());
}

int main(int argc, char** argv) {
  int n = 0;
  for (int i = 1; i < argc; i++) {
    std::filesystem::path p = argv[i];
    if (!std::filesystem::is_directory(p)) {
      replay(p);
      n++;
      continue;
    }
    for (const auto& e : std::filesystem::recursive_directory_iterator(p))
      if (e.is_regular_file() && e.path().filename().string()[0] != '.') {
        replay(e.path());
        n++;
      }
  }
  std::printf("%d inputs replayed\n", n);
  return n ? 0 : 1;
}
