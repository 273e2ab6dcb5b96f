# The look's build settings, included by feeder/CMakeLists.txt before the
# feeder library is defined: the embedded fonts and images (appended to
# look_sources). The logo and the large icon are rendered from their SVGs
# at build time; the program resamples them for the display's scale.

set(look_embed_dir ${CMAKE_CURRENT_BINARY_DIR}/look_embedded)
file(MAKE_DIRECTORY ${look_embed_dir})

# Fonts from the system's packages (fonts-inter-variable, fonts-dejavu-core);
# a missing one is embedded empty and the window falls back to ImGui's font.
find_file(TARVINE_INTER_FONT NAMES Inter.var.ttf InterVariable.ttf
  PATHS /usr/share/fonts/truetype/inter-vf /usr/share/fonts/truetype/inter
        /usr/share/fonts/opentype/inter NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_file(TARVINE_DEJAVU_SANS_FONT NAMES DejaVuSans.ttf
  PATHS /usr/share/fonts/truetype/dejavu NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_file(TARVINE_DEJAVU_MONO_FONT NAMES DejaVuSansMono.ttf
  PATHS /usr/share/fonts/truetype/dejavu NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
foreach(font TARVINE_INTER_FONT TARVINE_DEJAVU_SANS_FONT TARVINE_DEJAVU_MONO_FONT)
  if(NOT ${font})
    message(WARNING "${font}: font file not found; the feeder is built without it")
    set(${font} "${look_embed_dir}/missing-font")
  endif()
endforeach()

set(look_embedded_files
  "embedded_font_inter|${TARVINE_INTER_FONT}"
  "embedded_font_sora|${CMAKE_CURRENT_SOURCE_DIR}/fonts/Sora_400Regular.ttf"
  "embedded_font_symbols|${TARVINE_DEJAVU_SANS_FONT}"
  "embedded_font_mono|${TARVINE_DEJAVU_MONO_FONT}"
  "embedded_window_icon_png|${CMAKE_CURRENT_SOURCE_DIR}/assets/icon_48.png")
# The images go into tarvine_window_images (the setup's window uses them too).
set(look_image_names embedded_window_icon_png embedded_logo_png embedded_icon_png_large)

# The SVG renderer runs on the build machine: built here for a native build;
# a cross build configures feeder/tools on its own with the host compiler.
if(CMAKE_CROSSCOMPILING)
  include(ExternalProject)
  set(look_tools_dir ${CMAKE_BINARY_DIR}/build_tools)
  set(look_render_svg ${look_tools_dir}/render_svg)
  ExternalProject_Add(look_build_tools
    SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tools
    BINARY_DIR ${look_tools_dir}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${look_render_svg} ${look_tools_dir}/make_icon
    BUILD_ALWAYS OFF)
  set(look_render_svg_depends look_build_tools)
  set(look_make_icon ${look_tools_dir}/make_icon)
else()
  add_subdirectory(${CMAKE_CURRENT_SOURCE_DIR}/tools ${CMAKE_CURRENT_BINARY_DIR}/tools)
  set(look_render_svg render_svg)
  set(look_render_svg_depends render_svg)
  set(look_make_icon make_icon)
endif()

# name | svg | width | height: the logo at 8x its 34 x 29 points, the icon at
# 256 pixels, enough for the largest scale the window draws at.
set(look_rendered_pngs "")
set(look_rendered_images
  "embedded_logo_png|${CMAKE_CURRENT_SOURCE_DIR}/assets/logo.svg|272|232"
  "embedded_icon_png_large|${CMAKE_CURRENT_SOURCE_DIR}/assets/icon.svg|256|256")
foreach(entry IN LISTS look_rendered_images)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 svg)
  list(GET parts 2 width)
  list(GET parts 3 height)
  set(png ${look_embed_dir}/${name}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${look_render_svg} ${svg} ${png} ${width} ${height}
    DEPENDS ${look_render_svg_depends} ${svg}
    COMMENT "Rendering ${name}"
    VERBATIM)
  list(APPEND look_embedded_files "${name}|${png}")
  list(APPEND look_rendered_pngs ${png})
endforeach()
set(look_embedded_sources "")
set(look_image_sources "")
foreach(entry IN LISTS look_embedded_files)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 file)
  set(generated "")
  if(file IN_LIST look_rendered_pngs)
    set(generated GENERATED)
  endif()
  if(name IN_LIST look_image_names)
    tarvine_embed_file(look_image_sources NAME ${name} FILE ${file} DIR ${look_embed_dir} ${generated})
  else()
    tarvine_embed_file(look_embedded_sources NAME ${name} FILE ${file} DIR ${look_embed_dir} ${generated})
  endif()
endforeach()
list(APPEND look_sources ${look_embedded_sources})

# The SVG renderer belongs to the build tools only; the images and their
# resampling form a library of their own.
list(REMOVE_ITEM look_sources ${CMAKE_CURRENT_SOURCE_DIR}/assets/svg_raster.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/assets/image_scale.cpp)
add_library(tarvine_window_images STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/assets/image_scale.cpp ${look_image_sources})
target_include_directories(tarvine_window_images PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tarvine_window_images PUBLIC tarvine_frame_loop)
tarvine_warnings(tarvine_window_images)

# tarvine.ico, shared with the setup program (global property TARVINE_ICON_FILE,
# target tarvine_icon).
set(look_icon_file ${CMAKE_BINARY_DIR}/assets/tarvine.ico)
add_custom_command(OUTPUT ${look_icon_file}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/assets
  COMMAND ${look_make_icon} ${CMAKE_CURRENT_SOURCE_DIR}/assets/icon.svg ${look_icon_file}
  DEPENDS ${look_render_svg_depends} ${CMAKE_CURRENT_SOURCE_DIR}/assets/icon.svg
  COMMENT "Rendering tarvine.ico"
  VERBATIM)
add_custom_target(tarvine_icon DEPENDS ${look_icon_file})
set_property(GLOBAL PROPERTY TARVINE_ICON_FILE ${look_icon_file})
