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
