# The program's version, from project(VERSION ...), in the forms its users need:
#   DIDUD_VERSION_TEXT   "0.2" as typed (the program's captions and log, file names)
#   DIDUD_VERSION_QUAD   "0.2.0.0" (manifest, installer's version resource)
#   DIDUD_VERSION_COMMAS "0, 2, 0, 0" (the program's version resource)
# and the interface library didud_version, whose include folder holds didud_version.h.
set(DIDUD_VERSION_TEXT ${PROJECT_VERSION})
set(DIDUD_VERSION_MAJOR ${PROJECT_VERSION_MAJOR})
set(DIDUD_VERSION_MINOR 0)
set(DIDUD_VERSION_PATCH 0)
set(didud_version_tweak 0)
if(NOT "${PROJECT_VERSION_MINOR}" STREQUAL "")
    set(DIDUD_VERSION_MINOR ${PROJECT_VERSION_MINOR})
endif()
if(NOT "${PROJECT_VERSION_PATCH}" STREQUAL "")
    set(DIDUD_VERSION_PATCH ${PROJECT_VERSION_PATCH})
endif()
if(NOT "${PROJECT_VERSION_TWEAK}" STREQUAL "")
    set(didud_version_tweak ${PROJECT_VERSION_TWEAK})
endif()
set(DIDUD_VERSION_QUAD
    "${DIDUD_VERSION_MAJOR}.${DIDUD_VERSION_MINOR}.${DIDUD_VERSION_PATCH}.${didud_version_tweak}")
set(DIDUD_VERSION_COMMAS
    "${DIDUD_VERSION_MAJOR}, ${DIDUD_VERSION_MINOR}, ${DIDUD_VERSION_PATCH}, ${didud_version_tweak}")

set(DIDUD_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/didud_version.h.in ${DIDUD_GENERATED_DIR}/didud_version.h
               @ONLY)
add_library(didud_version INTERFACE)
target_include_directories(didud_version INTERFACE ${DIDUD_GENERATED_DIR})
