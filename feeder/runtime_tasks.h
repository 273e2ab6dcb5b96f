#pragma once
// The production task starter: every start is a detached task on the
// feeder's runtime, given the broker addresses (endpoints.json in the data
// folder, else the production hosts) and the data folder. Every report a
// task sends the window also calls `wake` (the window's repaint request).

#include <filesystem>
#include <memory>
#include <optional>

#include "core/runtime/runtime.h"
#include "feeder/task_starter.h"

namespace tarvine {

std::unique_ptr<TaskStarter> make_runtime_task_starter(
    Runtime& runtime, const std::optional<std::filesystem::path>& data_folder,
    RepaintRequest wake = {});

}  // namespace tarvine
