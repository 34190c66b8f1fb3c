# Everything that differs between the 32-bit and the 64-bit build is named
# here, once. A 32-bit build is `-DDECKENGINE_WORD_SIZE=32` (which brings
# cmake/i386-linux-gnu.cmake as its toolchain), never a fork of the sources.
set(DECKENGINE_WORD_SIZE 64 CACHE STRING "Word size of the build: 64 or 32")
set_property(CACHE DECKENGINE_WORD_SIZE PROPERTY STRINGS 64 32)

if(DECKENGINE_WORD_SIZE STREQUAL "64")
  set(DE_NAME_SUFFIX "64")
elseif(DECKENGINE_WORD_SIZE STREQUAL "32")
  set(DE_NAME_SUFFIX "")
  add_compile_options(-m32)
  add_link_options(-m32)
  # 64-bit file offsets in every translation unit: songs and recordings past
  # 2 GiB, and one off_t across our sources and the libraries that take it
  # (libcdio's i386 headers are built for them).
  add_compile_definitions(_FILE_OFFSET_BITS=64)
else()
  message(FATAL_ERROR "DECKENGINE_WORD_SIZE must be 64 or 32")
endif()

set(DE_VERSION_TEXT "2.5.0.4-${DECKENGINE_WORD_SIZE}")
set(DE_ENGINE_LIB_NAME "deckengine${DE_NAME_SUFFIX}")     # libdeckengine64.so
set(DE_SOUNDLIB_NAME "fmodex${DE_NAME_SUFFIX}")           # libfmodex64.so
set(DE_TIMESTRETCH_NAME "vt_ts${DE_NAME_SUFFIX}")         # vt_ts64.so
set(DE_BEATDETECT_NAME "vt_bd${DE_NAME_SUFFIX}")          # vt_bd64.so
set(DE_AAC_PLUGIN_NAME "codec_aac${DE_NAME_SUFFIX}.so")   # codec_aac64.so
