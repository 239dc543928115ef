# hs_kernel_walk(target source): the library `target` of the walk in the kernel: `source` compiled
# for BPF by clang (its structures relocated against the running kernel's BTF at load time,
# so no vmlinux.h of the build machine's kernel) and embedded as the skeleton
# stuck_tasks.skel.h by bpftool; or, without them, kernel_walk_none.cpp.
function(hs_kernel_walk target source)
  set(missing "")
  if(NOT HANGSCOPE_KERNEL_WALK STREQUAL "OFF")
    find_program(HS_BPF_CLANG clang)
    find_program(HS_BPFTOOL bpftool PATHS /usr/sbin /sbin)
    find_package(PkgConfig QUIET)
    if(PkgConfig_FOUND)
      pkg_check_modules(LIBBPF QUIET IMPORTED_TARGET libbpf)
    endif()
    foreach(need HS_BPF_CLANG HS_BPFTOOL LIBBPF_FOUND)
      if(NOT ${need})
        list(APPEND missing ${need})
      endif()
    endforeach()
    string(REPLACE "HS_BPF_CLANG" "clang" missing "${missing}")
    string(REPLACE "HS_BPFTOOL" "bpftool" missing "${missing}")
    string(REPLACE "LIBBPF_FOUND" "libbpf (libbpf-dev)" missing "${missing}")
  endif()
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(HANGSCOPE_KERNEL_WALK STREQUAL "OFF" OR missing)
    if(HANGSCOPE_KERNEL_WALK STREQUAL "ON")
      message(FATAL_ERROR "HANGSCOPE_KERNEL_WALK is ON, but this is missing: ${missing}")
    elseif(missing)
      message(STATUS "hangscope-why: no ${missing}: building the /proc walk alone")
    endif()
    add_library(${target} STATIC ${dir}/kernel_walk_none.cpp)
    target_link_libraries(${target} PUBLIC proc)
    return()
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/bpf)
  get_filename_component(name ${source} NAME_WE)
  set(arch_include "")
  if(CMAKE_LIBRARY_ARCHITECTURE)
    set(arch_include -I/usr/include/${CMAKE_LIBRARY_ARCHITECTURE})
  endif()
  add_custom_command(OUTPUT ${out}/${name}.bpf.o
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    COMMAND ${HS_BPF_CLANG} -O2 -g -target bpf -Wall -Wextra -Werror ${arch_include}
            -c ${source} -o ${out}/${name}.bpf.o
    DEPENDS ${source}
    COMMENT "Compiling the BPF program ${name}")
  add_custom_command(OUTPUT ${out}/${name}.skel.h
    COMMAND ${HS_BPFTOOL} gen skeleton ${out}/${name}.bpf.o name ${name} > ${out}/${name}.skel.h
    DEPENDS ${out}/${name}.bpf.o
    COMMENT "Embedding ${name} as a libbpf skeleton")
  add_library(${target} STATIC ${dir}/kernel_walk.cpp)
  add_custom_target(${target}_bpf_skeleton DEPENDS ${out}/${name}.skel.h)
  add_dependencies(${target} ${target}_bpf_skeleton)
  set_source_files_properties(${dir}/kernel_walk.cpp PROPERTIES OBJECT_DEPENDS ${out}/${name}.skel.h)
  target_include_directories(${target} PRIVATE ${out})
  target_link_libraries(${target} PUBLIC proc PkgConfig::LIBBPF)
endfunction()
