#pragma once
#include "tests/fakes/temp_folder.h"

namespace tarvine::test {
using TempDir = testing::TempFolder;
}  // namespace tarvine::test
