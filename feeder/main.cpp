// TarvineFeeder: until the window lands the program only reports what it is.
#include <cstdio>

#include "core/base/version.h"

int main() {
  std::printf("TarvineFeeder %.*s\n", static_cast<int>(tarvine::kVersion.size()),
              tarvine::kVersion.data());
  std::printf("The feeder's window is not built yet; nothing else runs.\n");
  return 0;
}
