# Every target links relayon_options: one place for the language standard,
# the warning set and the Qt defines that keep string conversions explicit.
add_library(relayon_options INTERFACE)
target_compile_features(relayon_options INTERFACE cxx_std_20)
target_compile_options(relayon_options INTERFACE
  -Wall -Wextra -Wpedantic -Wold-style-cast -Wnon-virtual-dtor
  -Wshadow -Woverloaded-virtual
  $<$<BOOL:${RELAYON_WERROR}>:-Werror>)
target_compile_definitions(relayon_options INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_KEYWORDS
  QT_USE_QSTRINGBUILDER
  QT_DISABLE_DEPRECATED_BEFORE=0x060400)

# A build that stops at the first memory error or undefined behaviour: every
# test then also checks that the code under it is sound (make test SANITIZE=1).
option(RELAYON_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# libFuzzer targets (make fuzz); needs clang. The code under test is
# instrumented for coverage and checked by both sanitizers.
option(RELAYON_FUZZ "Build the libFuzzer targets in fuzz/ (clang only)" OFF)

if(RELAYON_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "RELAYON_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
endif()

if(RELAYON_SANITIZE OR RELAYON_FUZZ)
  target_compile_options(relayon_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
    $<$<BOOL:${RELAYON_FUZZ}>:-fsanitize=fuzzer-no-link>)
  target_link_options(relayon_options INTERFACE -fsanitize=address,undefined)
endif()
