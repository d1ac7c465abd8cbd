# The WRECK module: Win16 code in shell/, bitmap/ and display/. It sees only the
# platform interface (win16_api); the platform libraries are linked by whoever
# runs it (the app, the tests).
file(GLOB WRECK_MODULE_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/shell/*.cpp ${CMAKE_SOURCE_DIR}/bitmap/*.cpp
     ${CMAKE_SOURCE_DIR}/display/*.cpp)
if(WRECK_MODULE_SOURCES)
  add_library(wreck_module STATIC ${WRECK_MODULE_SOURCES})
  target_include_directories(wreck_module PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(wreck_module PUBLIC win16_api)
endif()
