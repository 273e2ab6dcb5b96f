# Appends the files the setup program installs to its program file, with
# each file's SHA-256 and the program's own, in the layout that
# setup/payload_format.h reads:
#   [program][part 1]...[part n][index][trailer]
# A CMake script rather than a program of ours, so that a cross build needs
# nothing built for the build machine.
#
#   cmake -DPROGRAM=<linked program> -DOUT=<packed program>
#         -DPART1=<name>=<file> -DPART2=... -P pack_payload.cmake
#
# OUT may be PROGRAM (packed in place). Parts are stored in argument order.

cmake_minimum_required(VERSION 3.25)

set(magic "TARVINE-PAYLOAD ")
set(trailer_size 217)

if(NOT DEFINED PROGRAM OR NOT DEFINED OUT)
  message(FATAL_ERROR "pack_payload: PROGRAM and OUT are required")
endif()
if(NOT EXISTS "${PROGRAM}" OR IS_DIRECTORY "${PROGRAM}")
  message(FATAL_ERROR "pack_payload: program ${PROGRAM} does not exist")
endif()

function(zero_pad value width out)
  string(LENGTH "${value}" length)
  if(length GREATER width)
    message(FATAL_ERROR "pack_payload: ${value} does not fit ${width} digits")
  endif()
  math(EXPR missing "${width} - ${length}")
  set(padded "${value}")
  if(missing GREATER 0)
    string(REPEAT "0" ${missing} zeros)
    set(padded "${zeros}${value}")
  endif()
  set(${out} "${padded}" PARENT_SCOPE)
endfunction()

# A program that already carries a payload would end up with two.
file(SIZE "${PROGRAM}" program_size)
if(program_size GREATER_EQUAL trailer_size)
  math(EXPR tail_offset "${program_size} - ${trailer_size}")
  file(READ "${PROGRAM}" tail_hex OFFSET ${tail_offset} LIMIT 16 HEX)
  string(HEX "${magic}" magic_hex)
  if(tail_hex STREQUAL magic_hex)
    message(FATAL_ERROR "pack_payload: ${PROGRAM} already carries a payload")
  endif()
endif()

set(index "")
set(files "")
set(names "")
set(payload_size 0)
set(i 1)
while(DEFINED PART${i})
  set(part_arg "${PART${i}}")
  string(FIND "${part_arg}" "=" eq)
  if(eq LESS 1)
    message(FATAL_ERROR "pack_payload: PART${i} must be <name>=<file>, got '${part_arg}'")
  endif()
  string(SUBSTRING "${part_arg}" 0 ${eq} name)
  math(EXPR rest "${eq} + 1")
  string(SUBSTRING "${part_arg}" ${rest} -1 file)
  if(NOT name MATCHES "^[A-Za-z0-9._-]+$")
    message(FATAL_ERROR "pack_payload: part name '${name}' may hold only letters, digits, '.', '_' and '-'")
  endif()
  if(name IN_LIST names)
    message(FATAL_ERROR "pack_payload: part ${name} is given twice")
  endif()
  if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
    message(FATAL_ERROR "pack_payload: ${name}: input file ${file} does not exist")
  endif()
  file(SIZE "${file}" size)
  if(size EQUAL 0)
    message(FATAL_ERROR "pack_payload: ${name}: input file ${file} is empty")
  endif()
  file(SHA256 "${file}" sha)
  string(APPEND index "${sha} ${size} ${name}\n")
  list(APPEND names "${name}")
  list(APPEND files "${file}")
  math(EXPR payload_size "${payload_size} + ${size}")
  math(EXPR i "${i} + 1")
endwhile()
if(names STREQUAL "")
  message(FATAL_ERROR "pack_payload: no parts given")
endif()

set(index_file "${OUT}.index")
set(trailer_file "${OUT}.trailer")
set(packed_file "${OUT}.packing")
file(WRITE "${index_file}" "${index}")
file(SIZE "${index_file}" index_size)
file(SHA256 "${index_file}" index_sha)
file(SHA256 "${PROGRAM}" program_sha)
zero_pad(${program_size} 20 start_text)
zero_pad(${index_size} 20 index_text)
file(WRITE "${trailer_file}" "${magic}2 start=${start_text} index=${index_text} sha256=${index_sha} program=${program_sha}\n")
file(SIZE "${trailer_file}" written_trailer)
if(NOT written_trailer EQUAL trailer_size)
  message(FATAL_ERROR "pack_payload: trailer is ${written_trailer} bytes, not ${trailer_size}")
endif()

# `cmake -E cat` copies bytes unchanged; CMake strings cannot hold them.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E cat "${PROGRAM}" ${files} "${index_file}" "${trailer_file}"
  OUTPUT_FILE "${packed_file}"
  RESULT_VARIABLE cat_result)
file(REMOVE "${index_file}" "${trailer_file}")
math(EXPR expected "${program_size} + ${payload_size} + ${index_size} + ${trailer_size}")
file(SIZE "${packed_file}" packed_size)
if(NOT cat_result EQUAL 0 OR NOT packed_size EQUAL expected)
  file(REMOVE "${packed_file}")
  message(FATAL_ERROR "pack_payload: writing ${OUT} failed (${cat_result}; ${packed_size} of ${expected} bytes)")
endif()
file(CHMOD "${packed_file}" FILE_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(RENAME "${packed_file}" "${OUT}")
list(LENGTH names count)
message(STATUS "Packed ${count} files (${payload_size} bytes) into ${OUT}")
