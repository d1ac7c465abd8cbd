# The resource pipeline: a module's resource script compiled by a real
# resource compiler, and its module definition, carried inside the program (or
# the library) that the platform loads.
#
#   wreck_module_resources(<target>
#       [RC <script.rc>] [DEF <module.def>]
#       [DEPENDS <file>...]              files the script names (icons, bitmaps)
#       [INCLUDE_DIRECTORIES <dir>...]   besides win16/include and the script's folder
#       [MEMORY_FLAGS "<type> <name> <flag>..."...])
#
# The script goes through the host C preprocessor with RC_INVOKED defined (so
# it may #include "win16/winconst.h"), is read as UTF-8, and windres writes a
# standard 32-bit .res file. That file and the text of the .def are embedded
# in <target> as one C symbol, which the kernel finds at load time:
#
#   extern "C" const struct {
#       const unsigned char* resources;  unsigned long resourceSize;  (the .res)
#       const char* definition;          the .def text, NUL-terminated
#       const char* definitionFile;      the .def's file name, for messages
#   } wreck_module;
#
# The .def is read at build time by the kernel's own parser (wreck_moddef_check),
# so a malformed line fails the build with its file and line.
#
# MEMORY_FLAGS sets the memory options of one resource exactly: windres can add
# MOVEABLE, PURE and PRELOAD to a resource but can never take DISCARDABLE
# away, so a resource that must stay put ("DIB 100 MOVEABLE PURE") is fixed up
# here. The type and name are numbers or names; a flag list may be empty.
#
#   wreck_export_platform(<executable> [LIBRARIES <platform library>...])
#
# Links the executable with its symbols exported to the dynamic linker, and the
# platform libraries (default: win16_kernel) whole, so that the kernel finds
# the program's exported procedures and embedded resources with dlsym, and a
# companion library loaded with LoadLibrary can call any platform function,
# not only those the program happens to use itself.
#
# Run as a script (cmake -P), this file does the embedding step.

if(CMAKE_SCRIPT_MODE_FILE)
  # ---- Build step: embed a .res and a .def into a C++ source file. ----

  # The value of the little-endian word at byte `offset` of the hex text.
  function(_wreck_res_word hex offset out)
    math(EXPR _at "${offset} * 2")
    string(SUBSTRING "${hex}" ${_at} 4 _w)
    string(SUBSTRING "${_w}" 0 2 _lo)
    string(SUBSTRING "${_w}" 2 2 _hi)
    math(EXPR _v "0x${_hi}${_lo}")
    set(${out} ${_v} PARENT_SCOPE)
  endfunction()

  function(_wreck_res_dword hex offset out)
    _wreck_res_word("${hex}" ${offset} _low)
    math(EXPR _o "${offset} + 2")
    _wreck_res_word("${hex}" ${_o} _high)
    math(EXPR _v "${_high} * 65536 + ${_low}")
    set(${out} ${_v} PARENT_SCOPE)
  endfunction()

  # A type or name field at `offset`: "#<n>" for an ordinal, the upper-cased
  # text for a name (only ASCII names can be fixed up). Sets <out> and
  # <out>_END, the offset after the field.
  function(_wreck_res_id hex offset limit out)
    _wreck_res_word("${hex}" ${offset} _first)
    if(_first EQUAL 65535)
      math(EXPR _o "${offset} + 2")
      _wreck_res_word("${hex}" ${_o} _ordinal)
      math(EXPR _end "${offset} + 4")
      set(${out} "#${_ordinal}" PARENT_SCOPE)
      set(${out}_END ${_end} PARENT_SCOPE)
      return()
    endif()
    set(_text "")
    set(_o ${offset})
    while(_o LESS limit)
      _wreck_res_word("${hex}" ${_o} _c)
      math(EXPR _o "${_o} + 2")
      if(_c EQUAL 0)
        break()
      endif()
      if(_c GREATER 32 AND _c LESS 127)
        string(ASCII ${_c} _ch)
      else()
        set(_ch "?")
      endif()
      string(APPEND _text "${_ch}")
    endwhile()
    string(TOUPPER "${_text}" _text)
    set(${out} "${_text}" PARENT_SCOPE)
    set(${out}_END ${_o} PARENT_SCOPE)
  endfunction()

  # "DIB 100" -> "DIB #100"; numbers become ordinals, names are upper-cased.
  function(_wreck_res_key word out)
    if(word MATCHES "^[0-9]+$")
      math(EXPR _n "${word}")
      set(${out} "#${_n}" PARENT_SCOPE)
    else()
      string(TOUPPER "${word}" _w)
      set(${out} "${_w}" PARENT_SCOPE)
    endif()
  endfunction()

  function(_wreck_hex_byte value out)
    set(_digits 0 1 2 3 4 5 6 7 8 9 a b c d e f)
    math(EXPR _h "${value} / 16")
    math(EXPR _l "${value} % 16")
    list(GET _digits ${_h} _h)
    list(GET _digits ${_l} _l)
    set(${out} "${_h}${_l}" PARENT_SCOPE)
  endfunction()

  function(_wreck_hex_array hex out)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _array "${hex}")
    set(${out} "${_array}" PARENT_SCOPE)
  endfunction()

  set(_res_hex "")
  set(_res_size 0)
  if(WRECK_EMBED_RES)
    file(READ "${WRECK_EMBED_RES}" _res_hex HEX)
    string(LENGTH "${_res_hex}" _res_size)
    math(EXPR _res_size "${_res_size} / 2")
  endif()

  # Memory-option fix-ups, each "<type> <name> <flag>...".
  set(_pending "")
  set(_fix_keys "")
  set(_fix_values "")
  foreach(_entry IN LISTS WRECK_EMBED_FLAGS)
    string(REPLACE "|" ";" _words "${_entry}")
    string(REPLACE " " ";" _words "${_words}")
    list(REMOVE_ITEM _words "")
    list(LENGTH _words _count)
    if(_count LESS 2)
      message(FATAL_ERROR "MEMORY_FLAGS \"${_entry}\": give a type, a name and the flags")
    endif()
    list(POP_FRONT _words _type _name)
    _wreck_res_key("${_type}" _type)
    _wreck_res_key("${_name}" _name)
    set(_value 0)
    foreach(_flag IN LISTS _words)
      string(TOUPPER "${_flag}" _flag)
      if(_flag STREQUAL "MOVEABLE")
        math(EXPR _value "${_value} | 0x0010")
      elseif(_flag STREQUAL "PURE")
        math(EXPR _value "${_value} | 0x0020")
      elseif(_flag STREQUAL "PRELOAD")
        math(EXPR _value "${_value} | 0x0040")
      elseif(_flag STREQUAL "DISCARDABLE")
        math(EXPR _value "${_value} | 0x1000")
      elseif(NOT _flag MATCHES "^(FIXED|IMPURE|LOADONCALL)$")
        message(FATAL_ERROR "MEMORY_FLAGS \"${_entry}\": unknown memory option ${_flag}")
      endif()
    endforeach()
    list(APPEND _fix_keys "${_type}/${_name}")
    list(APPEND _fix_values ${_value})
    list(APPEND _pending "${_type}/${_name}")
  endforeach()

  if(_pending)
    set(_offset 0)
    while(_offset LESS _res_size)
      math(EXPR _left "${_res_size} - ${_offset}")
      if(_left LESS 32)
        break()
      endif()
      _wreck_res_dword("${_res_hex}" ${_offset} _data_size)
      math(EXPR _o "${_offset} + 4")
      _wreck_res_dword("${_res_hex}" ${_o} _header_size)
      math(EXPR _header_end "${_offset} + ${_header_size}")
      if(_header_size LESS 32 OR _header_end GREATER _res_size)
        message(FATAL_ERROR "${WRECK_EMBED_RES}: corrupt resource header at byte ${_offset}")
      endif()
      math(EXPR _o "${_offset} + 8")
      _wreck_res_id("${_res_hex}" ${_o} ${_header_end} _type)
      _wreck_res_id("${_res_hex}" ${_type_END} ${_header_end} _name)
      # DataVersion, then the memory flags, after DWORD alignment.
      math(EXPR _flags_at "((${_name_END} + 3) / 4) * 4 + 4")
      list(FIND _fix_keys "${_type}/${_name}" _fix)
      if(_fix GREATER_EQUAL 0)
        list(GET _fix_values ${_fix} _value)
        math(EXPR _lo "${_value} & 255")
        math(EXPR _hi "${_value} >> 8")
        _wreck_hex_byte(${_lo} _lo)
        _wreck_hex_byte(${_hi} _hi)
        math(EXPR _at "${_flags_at} * 2")
        math(EXPR _after "${_at} + 4")
        string(SUBSTRING "${_res_hex}" 0 ${_at} _before)
        string(SUBSTRING "${_res_hex}" ${_after} -1 _rest)
        set(_res_hex "${_before}${_lo}${_hi}${_rest}")
        list(REMOVE_ITEM _pending "${_type}/${_name}")
      endif()
      math(EXPR _offset "((${_header_end} + ${_data_size} + 3) / 4) * 4")
    endwhile()
    if(_pending)
      string(REPLACE ";" ", " _missing "${_pending}")
      message(FATAL_ERROR "${WRECK_EMBED_RES}: MEMORY_FLAGS names resources the script does not "
                          "define: ${_missing}")
    endif()
  endif()

  set(_def_hex "")
  set(_def_name "")
  if(WRECK_EMBED_DEF)
    file(READ "${WRECK_EMBED_DEF}" _def_hex HEX)
    get_filename_component(_def_name "${WRECK_EMBED_DEF}" NAME)
  endif()
  _wreck_hex_array("${_res_hex}" _res_array)
  _wreck_hex_array("${_def_hex}" _def_array)
  string(HEX "${_def_name}" _name_hex)
  _wreck_hex_array("${_name_hex}" _name_array)

  file(WRITE "${WRECK_EMBED_OUT}.tmp"
"// Generated by cmake/resources.cmake from ${WRECK_EMBED_RES} and ${WRECK_EMBED_DEF}.\n"
"// The kernel finds wreck_module with dlsym when it loads the module.\n"
"namespace {\n"
"alignas(16) const unsigned char resources[] = {${_res_array}0};\n"
"const char definition[] = {${_def_array}0};\n"
"const char definitionFile[] = {${_name_array}0};\n"
"}  // namespace\n"
"struct wreck_embedded_module {\n"
"    const unsigned char* resources;\n"
"    unsigned long resourceSize;\n"
"    const char* definition;\n"
"    const char* definitionFile;\n"
"};\n"
"extern \"C\" __attribute__((visibility(\"default\"), used))\n"
"const wreck_embedded_module wreck_module = {resources, ${_res_size}, definition, definitionFile};\n")
  file(RENAME "${WRECK_EMBED_OUT}.tmp" "${WRECK_EMBED_OUT}")
  return()
endif()

# ---- Configure time: the functions. ----

set(WRECK_RESOURCES_SCRIPT ${CMAKE_CURRENT_LIST_FILE})
set(WRECK_RESOURCES_DIR ${CMAKE_CURRENT_LIST_DIR})
get_filename_component(WRECK_RESOURCES_ROOT ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)

find_program(WRECK_WINDRES NAMES x86_64-w64-mingw32-windres windres
             DOC "The resource compiler (Debian: binutils-mingw-w64-x86-64)")

# The checker of module definitions: the kernel's parser and a main, made
# once for the whole build.
function(_wreck_moddef_checker)
  if(TARGET wreck_moddef_check)
    return()
  endif()
  add_executable(wreck_moddef_check ${WRECK_RESOURCES_DIR}/moddef_check.cpp
                                    ${WRECK_RESOURCES_ROOT}/win16/kernel/moddef.cpp)
  target_include_directories(wreck_moddef_check PRIVATE ${WRECK_RESOURCES_ROOT}/win16/kernel/include
                                                        ${WRECK_RESOURCES_ROOT}/win16/include)
  set_target_properties(wreck_moddef_check PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()

function(wreck_module_resources target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "RC;DEF"
                        "DEPENDS;INCLUDE_DIRECTORIES;MEMORY_FLAGS")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "wreck_module_resources: unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  set(_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}.module)
  set(_res "")
  set(_inputs ${WRECK_RESOURCES_SCRIPT})

  if(ARG_RC)
    if(NOT WRECK_WINDRES)
      message(FATAL_ERROR "wreck_module_resources: no windres found; install "
                          "binutils-mingw-w64-x86-64")
    endif()
    get_filename_component(_rc ${ARG_RC} ABSOLUTE)
    get_filename_component(_rc_dir ${_rc} DIRECTORY)
    get_filename_component(_rc_name ${_rc} NAME_WE)
    set(_res ${_dir}/${_rc_name}.res)
    set(_includes -I${WRECK_RESOURCES_ROOT}/win16/include -I${_rc_dir})
    foreach(_include IN LISTS ARG_INCLUDE_DIRECTORIES)
      get_filename_component(_include ${_include} ABSOLUTE)
      list(APPEND _includes -I${_include})
    endforeach()
    set(_depends)
    foreach(_file IN LISTS ARG_DEPENDS)
      get_filename_component(_file ${_file} ABSOLUTE)
      list(APPEND _depends ${_file})
    endforeach()
    # The host preprocessor, in C mode, writes the headers it read to a depfile
    # so that editing winconst.h or an id header recompiles the script.
    add_custom_command(
      OUTPUT ${_res}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
      COMMAND ${WRECK_WINDRES} --preprocessor=${CMAKE_C_COMPILER}
              --preprocessor-arg=-E --preprocessor-arg=-xc
              --preprocessor-arg=-MD --preprocessor-arg=-MF${_res}.d
              --preprocessor-arg=-MT${_res}
              -DRC_INVOKED --codepage=65001 ${_includes}
              --input-format=rc --output-format=res ${_rc} ${_res}
      MAIN_DEPENDENCY ${_rc}
      DEPENDS ${_depends}
      DEPFILE ${_res}.d
      WORKING_DIRECTORY ${_rc_dir}
      COMMENT "Compiling resources ${ARG_RC}"
      VERBATIM)
    list(APPEND _inputs ${_res})
  endif()

  set(_def "")
  set(_check_def "")
  if(ARG_DEF)
    get_filename_component(_def ${ARG_DEF} ABSOLUTE)
    list(APPEND _inputs ${_def})
    _wreck_moddef_checker()
    set(_check_def COMMAND wreck_moddef_check ${_def})
    list(APPEND _inputs wreck_moddef_check)
  endif()

  set(_cpp ${_dir}/embedded_module.cpp)
  add_custom_command(
    OUTPUT ${_cpp}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
    ${_check_def}
    COMMAND ${CMAKE_COMMAND} -DWRECK_EMBED_RES=${_res} -DWRECK_EMBED_DEF=${_def}
            -DWRECK_EMBED_OUT=${_cpp} "-DWRECK_EMBED_FLAGS=${ARG_MEMORY_FLAGS}"
            -P ${WRECK_RESOURCES_SCRIPT}
    DEPENDS ${_inputs}
    COMMENT "Embedding the module resources of ${target}"
    VERBATIM)
  # Only data, so nothing for the address sanitizer to watch; and unwatched,
  # a library's wreck_module and its program's are not taken for one global
  # defined twice.
  set_source_files_properties(${_cpp} PROPERTIES COMPILE_OPTIONS -fno-sanitize=address)
  target_sources(${target} PRIVATE ${_cpp})
endfunction()

function(wreck_export_platform target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "LIBRARIES")
  if(NOT ARG_LIBRARIES)
    set(ARG_LIBRARIES win16_kernel)
  endif()
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  # Whole archives, so that every platform function is there for a library to
  # call. They come before the objects; the ordinary link of the same archives
  # later finds everything already defined and adds nothing twice.
  set(_whole)
  foreach(_library IN LISTS ARG_LIBRARIES)
    list(APPEND _whole $<TARGET_FILE:${_library}>)
    add_dependencies(${target} ${_library})
  endforeach()
  target_link_options(${target} PRIVATE "LINKER:--whole-archive" ${_whole}
                      "LINKER:--no-whole-archive")
  target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} ${CMAKE_DL_LIBS})
endfunction()
