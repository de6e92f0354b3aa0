# SPDX-License-Identifier: MIT
# Links a Windows program against the DLLs it ships rather than against their import libraries.
#
# ld's linker script for Windows orders the import directory by the name of the input file that
# each entry comes from (SORT(*)(.idata$2)). An import library is named by its absolute path,
# so the dependencies' entries (…/build-windows/prefix/lib/libtcl86.dll.a) sort before Windows'
# own (/usr/x86_64-w64-mingw32/lib/libkernel32.a) in a checkout under /tmp and after them in one
# under /work: the program's bytes would depend on the folder it was built in. For a DLL named
# on the command line, ld makes the import entries itself, under names of its own that hold no
# path, and the order is the same from any folder.

# The DLL that import library $import_library names (dlltool reads it from the library), from
# bin/ beside the library's lib/, as the dependencies' prefix lays them out.
function(tessolan_dll_of import_library result)
  execute_process(COMMAND ${CMAKE_DLLTOOL} --identify ${import_library}
                  OUTPUT_VARIABLE dll OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  cmake_path(GET import_library PARENT_PATH folder)
  cmake_path(APPEND folder .. bin ${dll} OUTPUT_VARIABLE path)
  cmake_path(NORMAL_PATH path)
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "${import_library} names ${dll}, which is not at ${path}")
  endif()
  set(${result} ${path} PARENT_SCOPE)
endfunction()

# Lets each imported library target given (PNG::PNG, ...) link its DLL instead of its import
# library, for every configuration that the find module set.
function(tessolan_link_dlls_directly)
  foreach(target IN LISTS ARGN)
    foreach(property IMPORTED_LOCATION IMPORTED_LOCATION_RELEASE IMPORTED_LOCATION_DEBUG)
      get_target_property(import_library ${target} ${property})
      if(import_library MATCHES "\\.dll\\.a$")
        tessolan_dll_of(${import_library} dll)
        set_target_properties(${target} PROPERTIES ${property} ${dll})
      endif()
    endforeach()
  endforeach()
endfunction()
