# One interface target carries the project's compile options to every target.
add_library(zelqora_options INTERFACE)
target_compile_features(zelqora_options INTERFACE cxx_std_20)
target_compile_options(zelqora_options INTERFACE
  -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
target_compile_definitions(zelqora_options INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_USE_QSTRINGBUILDER)
if(ZELQORA_SANITIZE)
  target_compile_options(zelqora_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
  target_link_options(zelqora_options INTERFACE -fsanitize=address,undefined)
endif()

# Every source under a folder, picked up without editing CMake files when one is added.
function(zq_sources out dir)
  file(GLOB_RECURSE _s CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  set(${out} ${_s} PARENT_SCOPE)
endfunction()

# Build cost. Each target's files share one precompiled header of the outside headers most of them
# include (cmake/pch/), so Qt, QCoro and QtTest are parsed once per target, not once per file.
option(ZELQORA_PCH "Precompile the common Qt, QCoro and standard headers" ON)

# zq_precompile(<target> <core|ui|test|sim>): the target builds its own precompiled header.
function(zq_precompile target set)
  if(ZELQORA_PCH)
    target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/${set}.h)
  endif()
endfunction()

# zq_precompile_reuse(<target> <from>): the target uses <from>'s precompiled header instead of
# building one. The compile options and the Qt modules of both must agree; where they do not, GCC
# says so (-Winvalid-pch) and parses the headers as usual. The programs that reuse one include
# their moc output in their sources, so the generated mocs_compilation.cpp is (nearly) empty:
# loading the header there would cost more than it saves.
function(zq_precompile_reuse target from)
  if(ZELQORA_PCH)
    target_precompile_headers(${target} REUSE_FROM ${from})
    get_target_property(_bin ${target} BINARY_DIR)
    set_source_files_properties(${_bin}/${target}_autogen/mocs_compilation.cpp
      PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

# The debug info of optimised builds stays beside each object (.dwo files, found there by gdb)
# instead of being copied through every link: most of what the linker handled was debug info.
# The sanitizer build keeps it in the objects for the symbolizer its reports rely on.
option(ZELQORA_SPLIT_DWARF "Keep debug info in .dwo files beside the objects" ON)
if(ZELQORA_SPLIT_DWARF AND NOT ZELQORA_SANITIZE)
  target_compile_options(zelqora_options INTERFACE $<$<CONFIG:RelWithDebInfo>:-gsplit-dwarf>)
endif()

# lld links the static libraries into the many test programs several times faster than the
# default linker; without it the default one is used.
option(ZELQORA_LLD "Link with lld where it is installed" ON)
if(ZELQORA_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld ZELQORA_HAVE_LLD)
  if(ZELQORA_HAVE_LLD)
    target_link_options(zelqora_options INTERFACE -fuse-ld=lld)
  endif()
endif()
