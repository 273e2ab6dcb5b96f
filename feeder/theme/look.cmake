# The look's build settings, included by feeder/CMakeLists.txt before the
# feeder library is defined: the embedded fonts and images (appended to
# look_sources) and the SVG renderer for the logo.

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
  "embedded_logo_svg|${CMAKE_CURRENT_SOURCE_DIR}/assets/logo.svg"
  "embedded_window_icon_png|${CMAKE_CURRENT_SOURCE_DIR}/assets/icon_48.png")
set(look_embed_script ${CMAKE_CURRENT_SOURCE_DIR}/theme/embed_file.cmake)
set(look_embedded_sources "")
foreach(entry IN LISTS look_embedded_files)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 file)
  set(out ${look_embed_dir}/${name}.cpp)
  set(depends ${look_embed_script})
  if(EXISTS ${file})
    list(APPEND depends ${file})
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DNAME=${name} -P ${look_embed_script}
    DEPENDS ${depends}
    COMMENT "Embedding ${name}"
    VERBATIM)
  list(APPEND look_embedded_sources ${out})
endforeach()
list(APPEND look_sources ${look_embedded_sources})

# The logo is rendered from its SVG at start-up.
if(NOT WIN32)
  pkg_check_modules(LOOK_RSVG REQUIRED IMPORTED_TARGET GLOBAL librsvg-2.0 cairo)
  cmake_language(DEFER CALL target_link_libraries tarvine_feeder_app PRIVATE PkgConfig::LOOK_RSVG)
endif()
