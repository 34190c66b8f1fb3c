# Sanitizer build: every program carries the real-time checker
# (tests/support/realtime_checker.cpp). Its definitions of the C library's
# functions must come before the sanitizer runtime's and be seen by every
# library, also those loaded later (codec plug-ins, ALSA plug-ins): hence in
# the program itself, exported.
set(DE_REALTIME_CHECK_EXPORTS ${CMAKE_CURRENT_LIST_DIR}/realtime_check.dynamic-list)

function(de_realtime_check_programs directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_link_libraries(${target} PRIVATE deckengine_realtime_checker_object)
      target_link_options(${target} PRIVATE -Wl,--dynamic-list=${DE_REALTIME_CHECK_EXPORTS})
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${DE_REALTIME_CHECK_EXPORTS})
    endif()
  endforeach()
  get_property(children DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    de_realtime_check_programs(${child})
  endforeach()
endfunction()

de_realtime_check_programs(${PROJECT_SOURCE_DIR})
