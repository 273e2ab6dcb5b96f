# The OLE import route, AmiBroker detection and plugin installation, the
# real-time push loop and the back-fill import step. Included from this
# folder's CMakeLists.txt, or from the tests while that line is not there.
set(_ole_dir ${CMAKE_CURRENT_LIST_DIR})
set(_ole_platform_dir ${CMAKE_CURRENT_LIST_DIR}/../platform)

if(WIN32)
  set(_ole_os win32)
else()
  set(_ole_os posix)
endif()

set(_ole_sources
  ${_ole_dir}/amibroker_arch.cpp
  ${_ole_dir}/amibroker_detect.cpp
  ${_ole_dir}/amibroker_host.cpp
  ${_ole_dir}/amibroker_install.cpp
  ${_ole_dir}/amibroker_registry.cpp
  ${_ole_dir}/csv_rows.cpp
  ${_ole_dir}/import_backfill_step.cpp
  ${_ole_dir}/import_files.cpp
  ${_ole_dir}/ole_import.cpp
  ${_ole_dir}/ole_script.cpp
  ${_ole_dir}/ole_script_${_ole_os}.cpp
  ${_ole_dir}/rt_push_loop.cpp)

# The process list, process runner and program/system folders belong in
# tarvine_platform; until its CMakeLists.txt lists them they are built here.
file(READ ${_ole_platform_dir}/CMakeLists.txt _ole_platform_cmake)
string(FIND "${_ole_platform_cmake}" "process_runner" _ole_platform_has_runner)
if(_ole_platform_has_runner EQUAL -1)
  list(APPEND _ole_sources
    ${_ole_platform_dir}/process_folders_${_ole_os}.cpp
    ${_ole_platform_dir}/process_list.cpp
    ${_ole_platform_dir}/process_list_${_ole_os}.cpp
    ${_ole_platform_dir}/process_runner_cmdline.cpp
    ${_ole_platform_dir}/process_runner_${_ole_os}.cpp)
endif()

tarvine_library(tarvine_bridge_ole
  SOURCES ${_ole_sources}
  DEPS tarvine_bridge tarvine_platform tarvine_base tarvine_market tarvine_runtime tarvine_asio fmt::fmt)
