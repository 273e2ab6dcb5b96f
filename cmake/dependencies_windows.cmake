# The 64-bit Windows build's libraries: cross-compiled from Debian's source
# packages by scripts/windows-deps (prefixes listed in TARVINE_WIN_DEPS_FILE),
# zlib from Debian's mingw package, and Debian's header-only libraries. Each
# gets the target name the Linux build's packages give it, so the folders'
# CMake files are the same for both systems.
if(NOT TARVINE_WIN_DEPS_FILE OR NOT EXISTS "${TARVINE_WIN_DEPS_FILE}")
  message(FATAL_ERROR "TARVINE_WIN_DEPS_FILE: run scripts/windows-deps and pass the file it prints")
endif()
include(${TARVINE_WIN_DEPS_FILE})

# Windows 10 is the oldest system the program supports.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN UNICODE _UNICODE)
# One program file with no runtime DLLs beside it.
add_link_options(-static -static-libgcc -static-libstdc++)

find_package(Threads REQUIRED)

# CTest runs the test programs under Wine, in a prefix of this tree's own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/wine-run ${CMAKE_BINARY_DIR}/wineprefix)

# Debian's header-only libraries, seen through a folder of links so that no
# other header of the build machine's /usr/include reaches the Windows compiler.
set(_host_headers ${CMAKE_BINARY_DIR}/host_headers)
file(MAKE_DIRECTORY ${_host_headers})
foreach(_dir boost fmt nlohmann date stb)
  if(NOT EXISTS /usr/include/${_dir})
    message(FATAL_ERROR "/usr/include/${_dir} not found (scripts/bootstrap installs it)")
  endif()
  if(NOT EXISTS ${_host_headers}/${_dir})
    file(CREATE_LINK /usr/include/${_dir} ${_host_headers}/${_dir} SYMBOLIC)
  endif()
endforeach()

function(_tarvine_imported name kind)
  cmake_parse_arguments(A "" "LOCATION" "INCLUDES;DEFINES;LINKS" ${ARGN})
  add_library(${name} ${kind} IMPORTED GLOBAL)
  if(A_LOCATION)
    if(NOT EXISTS ${A_LOCATION})
      message(FATAL_ERROR "${name}: ${A_LOCATION} not found (run scripts/windows-deps)")
    endif()
    set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${A_LOCATION})
  endif()
  set_target_properties(${name} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${A_INCLUDES}"
    INTERFACE_COMPILE_DEFINITIONS "${A_DEFINES}"
    INTERFACE_LINK_LIBRARIES "${A_LINKS}")
  # Third-party headers are system headers: their warnings are not ours.
  set_target_properties(${name} PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${A_INCLUDES}")
endfunction()

_tarvine_imported(Boost::headers INTERFACE INCLUDES ${_host_headers} LINKS ws2_32 mswsock)
_tarvine_imported(fmt::fmt INTERFACE INCLUDES ${_host_headers} DEFINES FMT_HEADER_ONLY)
_tarvine_imported(nlohmann_json::nlohmann_json INTERFACE INCLUDES ${_host_headers})
_tarvine_imported(date::date INTERFACE INCLUDES ${_host_headers})

_tarvine_imported(ZLIB::ZLIB STATIC LOCATION /usr/x86_64-w64-mingw32/lib/libz.a
  INCLUDES /usr/x86_64-w64-mingw32/include)
_tarvine_imported(OpenSSL::Crypto STATIC LOCATION ${TARVINE_WIN_OPENSSL}/lib/libcrypto.a
  INCLUDES ${TARVINE_WIN_OPENSSL}/include LINKS ws2_32 crypt32 bcrypt user32 advapi32)
_tarvine_imported(OpenSSL::SSL STATIC LOCATION ${TARVINE_WIN_OPENSSL}/lib/libssl.a
  INCLUDES ${TARVINE_WIN_OPENSSL}/include LINKS OpenSSL::Crypto)
_tarvine_imported(CURL::libcurl STATIC LOCATION ${TARVINE_WIN_CURL}/lib/libcurl.a
  INCLUDES ${TARVINE_WIN_CURL}/include DEFINES CURL_STATICLIB
  LINKS OpenSSL::SSL OpenSSL::Crypto ZLIB::ZLIB ws2_32 crypt32 bcrypt wldap32 advapi32)
_tarvine_imported(simdjson::simdjson STATIC LOCATION ${TARVINE_WIN_SIMDJSON}/lib/libsimdjson.a
  INCLUDES ${TARVINE_WIN_SIMDJSON}/include)

# The window: GLFW, FreeType, OpenGL and Dear ImGui (with its FreeType font
# builder, the GLFW and OpenGL 3 backends and the std::string helpers).
_tarvine_imported(OpenGL::GL INTERFACE LINKS opengl32)
_tarvine_imported(glfw STATIC LOCATION ${TARVINE_WIN_GLFW}/lib/libglfw3.a
  INCLUDES ${TARVINE_WIN_GLFW}/include LINKS gdi32 user32 shell32)
_tarvine_imported(Freetype::Freetype STATIC LOCATION ${TARVINE_WIN_FREETYPE}/lib/libfreetype.a
  INCLUDES ${TARVINE_WIN_FREETYPE}/include/freetype2 LINKS ZLIB::ZLIB)
_tarvine_imported(PkgConfig::IMGUI STATIC LOCATION ${TARVINE_WIN_IMGUI}/lib/libimgui.a
  INCLUDES ${TARVINE_WIN_IMGUI}/include/imgui ${_host_headers}/stb
  DEFINES IMGUI_ENABLE_FREETYPE LINKS Freetype::Freetype glfw OpenGL::GL stb)
add_library(PkgConfig::SETUP_IMGUI ALIAS PkgConfig::IMGUI)

# stb is header-only upstream; Debian's build links a library that holds the
# implementations, which here is one file of ours.
set(_stb_impl ${CMAKE_BINARY_DIR}/stb_implementation.c)
file(WRITE ${_stb_impl}.in
  "#define STB_IMAGE_IMPLEMENTATION\n#include <stb_image.h>\n"
  "#define STB_IMAGE_WRITE_IMPLEMENTATION\n#include <stb_image_write.h>\n"
  "#define STB_IMAGE_RESIZE_IMPLEMENTATION\n#include <stb_image_resize.h>\n")
configure_file(${_stb_impl}.in ${_stb_impl} COPYONLY)
add_library(stb STATIC ${_stb_impl})
target_include_directories(stb SYSTEM PUBLIC ${_host_headers}/stb)

if(TARVINE_BUILD_TESTS)
  _tarvine_imported(GTest::gtest STATIC LOCATION ${TARVINE_WIN_GTEST}/lib/libgtest.a
    INCLUDES ${TARVINE_WIN_GTEST}/include LINKS Threads::Threads)
  _tarvine_imported(GTest::gmock STATIC LOCATION ${TARVINE_WIN_GTEST}/lib/libgmock.a
    INCLUDES ${TARVINE_WIN_GTEST}/include LINKS GTest::gtest)
  _tarvine_imported(GTest::gtest_main STATIC LOCATION ${TARVINE_WIN_GTEST}/lib/libgtest_main.a
    LINKS GTest::gtest)
  include(GoogleTest)
  _tarvine_imported(PkgConfig::HTTPLIB INTERFACE INCLUDES ${TARVINE_WIN_HTTPLIB}/include
    DEFINES CPPHTTPLIB_OPENSSL_SUPPORT CPPHTTPLIB_ZLIB_SUPPORT
    LINKS OpenSSL::SSL OpenSSL::Crypto ZLIB::ZLIB ws2_32 crypt32)
endif()

add_library(tarvine_asio INTERFACE)
target_link_libraries(tarvine_asio INTERFACE Boost::headers Threads::Threads)
target_compile_definitions(tarvine_asio INTERFACE BOOST_ASIO_NO_DEPRECATED BOOST_ASIO_HAS_CO_AWAIT)
set_property(GLOBAL APPEND PROPERTY JOB_POOLS beast_pool=2)
