# The warnings of the project's own code, as the usage requirement of an interface library that
# each of its targets links privately: the program's layers (varnelodium_layer), the executable,
# the tests, the fuzz targets and the benchmarks. -DVARNELODIUM_WERROR=ON makes them errors.
add_library(varnelodium_warnings INTERFACE)
target_compile_options(varnelodium_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(VARNELODIUM_WERROR)
  target_compile_options(varnelodium_warnings INTERFACE -Werror)
endif()
# g++ 12 at -O3 warns of overlapping copies inside std::string's own operator+ where none can be
# (GCC bug 105329); the warning stays on for every other compiler and version.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(varnelodium_warnings INTERFACE -Wno-restrict)
endif()

# varnelodium_check_warnings(): stops the configure at any target of the source tree that
# compiles code and does not link varnelodium_warnings, which would build without the warnings.
function(varnelodium_check_warnings)
  set(folders ${PROJECT_SOURCE_DIR})
  set(unwarned "")
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        get_target_property(links ${target} LINK_LIBRARIES)
        if(NOT links OR NOT varnelodium_warnings IN_LIST links)
          list(APPEND unwarned ${target})
        endif()
      endif()
    endforeach()
  endwhile()
  if(unwarned)
    list(JOIN unwarned ", " unwarned)
    message(FATAL_ERROR "These targets do not link varnelodium_warnings and would build without "
      "the project's warnings: ${unwarned} (target_link_libraries(TARGET PRIVATE "
      "varnelodium_warnings))")
  endif()
endfunction()
