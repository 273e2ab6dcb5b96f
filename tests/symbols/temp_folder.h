#pragma once
#include "tests/fakes/temp_folder.h"
