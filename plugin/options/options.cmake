# The modifier's options record, the data version map, option preset files and text conversion:
# plain C++ with no host dependency, linked into the plug-in modules and tested on its own.
add_library(neloptions STATIC
  ${CMAKE_CURRENT_LIST_DIR}/../common/text_conversion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/packer_options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../persistence/data_version.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preset_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preset_commands.cpp
)
# Plug-in headers are reached as "plugin/...".
target_include_directories(neloptions PUBLIC ${PROJECT_SOURCE_DIR})
target_include_directories(neloptions SYSTEM PUBLIC ${RAPIDJSON_INCLUDE_DIRS})
target_link_libraries(neloptions PUBLIC fmt::fmt)
set_target_properties(neloptions PROPERTIES POSITION_INDEPENDENT_CODE ON)
