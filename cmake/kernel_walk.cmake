# The BPF programs of the walk in the kernel: compiled by clang (their structures relocated
# against the running kernel's BTF at load time, so no vmlinux.h of the build machine's
# kernel) and embedded as libbpf skeletons by bpftool.

# hs_find_bpf_tools(): HS_BPF_MISSING in the caller's scope: what of clang, bpftool and
# libbpf is missing (empty: all there, and PkgConfig::LIBBPF defined).
function(hs_find_bpf_tools)
  find_program(HS_BPF_CLANG clang)
  find_program(HS_BPFTOOL bpftool PATHS /usr/sbin /sbin)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(LIBBPF QUIET IMPORTED_TARGET GLOBAL libbpf)
  endif()
  set(missing "")
  if(NOT HS_BPF_CLANG)
    list(APPEND missing clang)
  endif()
  if(NOT HS_BPFTOOL)
    list(APPEND missing bpftool)
  endif()
  if(NOT LIBBPF_FOUND)
    list(APPEND missing "libbpf (libbpf-dev)")
  endif()
  set(HS_BPF_MISSING "${missing}" PARENT_SCOPE)
endfunction()

# hs_bpf_skeleton(target source): `source` (NAME.bpf.c) compiled for BPF, and its skeleton
# NAME.skel.h made before `target` compiles, on its include path; `target` links libbpf.
function(hs_bpf_skeleton target source)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/bpf)
  get_filename_component(name ${source} NAME_WE)
  set(arch_include "")
  if(CMAKE_LIBRARY_ARCHITECTURE)
    set(arch_include -I/usr/include/${CMAKE_LIBRARY_ARCHITECTURE})
  endif()
  add_custom_command(OUTPUT ${out}/${name}.bpf.o
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    COMMAND ${HS_BPF_CLANG} -O2 -g -target bpf -Wall -Wextra -Werror ${arch_include}
            -MD -MF ${out}/${name}.bpf.d -c ${source} -o ${out}/${name}.bpf.o
    DEPENDS ${source}
    DEPFILE ${out}/${name}.bpf.d
    COMMENT "Compiling the BPF program ${name}")
  add_custom_command(OUTPUT ${out}/${name}.skel.h
    COMMAND ${HS_BPFTOOL} gen skeleton ${out}/${name}.bpf.o name ${name} > ${out}/${name}.skel.h
    DEPENDS ${out}/${name}.bpf.o
    COMMENT "Embedding ${name} as a libbpf skeleton")
  add_custom_target(${target}_${name}_skeleton DEPENDS ${out}/${name}.skel.h)
  add_dependencies(${target} ${target}_${name}_skeleton)
  target_include_directories(${target} PRIVATE ${out})
  target_link_libraries(${target} PUBLIC PkgConfig::LIBBPF)
endfunction()
