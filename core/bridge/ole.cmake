# The OLE import route, AmiBroker detection and plugin installation, and the
# real-time push loop, with the platform facilities they need (process list,
# process runner, system and program folders). Included from this folder's
# CMakeLists.txt, or from the tests when that line is not there yet.
set(_ole_dir ${CMAKE_CURRENT_LIST_DIR})
set(_ole_platform_dir ${CMAKE_CURRENT_LIST_DIR}/../platform)
if(WIN32)
  set(_ole_os win32)
else()
  set(_ole_os posix)
endif()

tarvine_library(tarvine_bridge_ole
  SOURCES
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
    ${_ole_dir}/rt_push_loop.cpp
    ${_ole_platform_dir}/process_folders_${_ole_os}.cpp
    ${_ole_platform_dir}/process_list.cpp
    ${_ole_platform_dir}/process_list_${_ole_os}.cpp
    ${_ole_platform_dir}/process_runner_cmdline.cpp
    ${_ole_platform_dir}/process_runner_${_ole_os}.cpp
  DEPS tarvine_bridge tarvine_base tarvine_market tarvine_runtime tarvine_asio fmt::fmt)
