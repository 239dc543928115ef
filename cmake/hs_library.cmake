# hs_library(name SOURCES ... DEPS ...): the static library of one subsystem folder, from the
# sources listed (a new file shows in the diff of its list). Headers are included as
# "folder/file.h".
function(hs_library name)
  cmake_parse_arguments(L "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT L_SOURCES)
    message(FATAL_ERROR "${name}: no source files listed")
  endif()
  foreach(d ${L_DEPS})
    if(NOT TARGET ${d})
      message(FATAL_ERROR "${name}: the library ${d} it builds on is not part of this build")
    endif()
  endforeach()
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_DEPS} ${HANGSCOPE_X11} Threads::Threads)
endfunction()
