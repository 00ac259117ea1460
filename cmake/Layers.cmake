# The program's layers, one static library per folder of src/, each built against a view of the
# source tree that holds only its own folder and the folders of the layers it uses. An include of
# a layer above (driver/ including control/, say) therefore does not compile: the file is not
# there to be found.
#
# varnelodium_layer(NAME USES lower layers... SOURCES files... [LIBRARIES targets...])
function(varnelodium_layer name)
  cmake_parse_arguments(LAYER "" "" "USES;SOURCES;LIBRARIES" ${ARGN})
  set(view ${PROJECT_BINARY_DIR}/layers/${name})
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view})
  foreach(folder ${name} ${LAYER_USES})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${view}/${folder} SYMBOLIC)
  endforeach()
  list(TRANSFORM LAYER_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/src/${name}/)
  add_library(varnelodium_${name} STATIC ${LAYER_SOURCES})
  target_include_directories(varnelodium_${name} PUBLIC ${view})
  set(links ${LAYER_LIBRARIES})
  foreach(folder ${LAYER_USES})
    list(APPEND links varnelodium_${folder})
  endforeach()
  target_link_libraries(varnelodium_${name} PUBLIC ${links} PRIVATE varnelodium_warnings)
endfunction()
