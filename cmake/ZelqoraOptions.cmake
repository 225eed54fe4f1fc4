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
