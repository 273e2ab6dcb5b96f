# Every library comes from Debian 12 packages (scripts/packages*.txt); the
# Windows build's are cross-compiled from their Debian sources.
if(WIN32)
  include(dependencies_windows)
  return()
endif()
find_package(Threads REQUIRED)
find_package(Boost 1.81 REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(simdjson REQUIRED)
find_package(date REQUIRED)
find_package(PkgConfig REQUIRED)
if(TARVINE_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
if(TARVINE_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Boost.Asio: coroutines, no deprecated names, one TU's worth of templates per user.
add_library(tarvine_asio INTERFACE)
target_link_libraries(tarvine_asio INTERFACE Boost::headers Threads::Threads)
target_compile_definitions(tarvine_asio INTERFACE BOOST_ASIO_NO_DEPRECATED BOOST_ASIO_HAS_CO_AWAIT)

# Beast translation units are heavy (1-2 GB each): never build many at once.
set_property(GLOBAL APPEND PROPERTY JOB_POOLS beast_pool=2)

# The window toolkit. Debian ships imgui.pc only; its static archive needs
# these after it.
find_package(Freetype REQUIRED)
find_package(glfw3 REQUIRED)
find_package(OpenGL REQUIRED)
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET GLOBAL imgui)
target_link_libraries(PkgConfig::IMGUI INTERFACE Freetype::Freetype glfw OpenGL::GL)
add_library(PkgConfig::SETUP_IMGUI ALIAS PkgConfig::IMGUI)
