# SPDX-License-Identifier: Apache-2.0
# Locales that the tests and the fuzzers format in, built with localedef from
# the C library's locale sources (Debian package `locales`) into the build
# tree. Nothing is installed: a program finds them through LOCPATH, which it
# sets to ZV_TEST_LOCPATH (passed to it as a compile definition).
#
# Each row: the locale's name, its source in /usr/share/i18n/locales, and its
# character map in /usr/share/i18n/charmaps.
set(ZV_TEST_LOCALE_ROWS
  "ps_AF.UTF-8            ps_AF UTF-8"              # decimal point U+066B: two bytes
  "fa_IR.UTF-8            fa_IR UTF-8"              # alternative digits of two bytes each
  "zh_HK.BIG5-HKSCS       zh_HK BIG5-HKSCS"         # holds a character back for a combining mark
  "ja_JP.EUC-JISX0213     ja_JP EUC-JISX0213"       # the same
  "ja_JP.SJIS             ja_JP SHIFT_JIS"          # drops tag characters
  "en_GB.ANSI_X3.110-1983 en_GB ANSI_X3.110-1983"   # "#" and "$" are not ASCII bytes
  "cs_CZ.CSN_369103       cs_CZ CSN_369103"         # "$" is not an ASCII byte
  "en_US.ISO-8859-1       en_US ISO-8859-1"         # single-byte, ASCII as ASCII
  "ru_RU.KOI8-R           ru_RU KOI8-R"             # single-byte, decimal comma
  "ru_RU.KOI-8            ru_RU KOI-8"              # a codeset that ends in "-8" and is no UTF-8
)
set(ZV_TEST_LOCPATH "${CMAKE_BINARY_DIR}/locales")

# The target zv_test_locales builds every row once per build tree. localedef
# warns (and exits with 1) for character maps that are not ASCII-compatible;
# --force writes the locale anyway, and a locale counts as built when its
# LC_CTYPE exists.
if(NOT TARGET zv_test_locales)
  find_program(ZV_LOCALEDEF localedef)
  if(NOT ZV_LOCALEDEF)
    message(FATAL_ERROR "localedef not found: run scripts/setup.sh test (package locales)")
  endif()
  set(zv_locale_outputs "")
  foreach(row IN LISTS ZV_TEST_LOCALE_ROWS)
    string(REGEX REPLACE " +" ";" fields "${row}")
    list(GET fields 0 name)
    list(GET fields 1 source)
    list(GET fields 2 charmap)
    set(out "${ZV_TEST_LOCPATH}/${name}/LC_CTYPE")
    add_custom_command(OUTPUT "${out}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${ZV_TEST_LOCPATH}"
      COMMAND sh -c "\"$1\" --force -i \"$2\" -f \"$3\" \"$4\" >/dev/null 2>&1; test -s \"$4/LC_CTYPE\" || { echo \"localedef could not build $4 (package locales)\" >&2; exit 1; }"
              sh "${ZV_LOCALEDEF}" "${source}" "${charmap}" "${ZV_TEST_LOCPATH}/${name}"
      COMMENT "localedef ${name}"
      VERBATIM)
    list(APPEND zv_locale_outputs "${out}")
  endforeach()
  add_custom_target(zv_test_locales ALL DEPENDS ${zv_locale_outputs})
endif()
