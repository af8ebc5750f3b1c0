# Delay-loaded system libraries. A DLL that only one phone line needs is loaded when that line
# first calls into it, not when the program starts: a program resting on the Skype line then
# never maps the SIP line's sockets, name lookup, hashes and DPAPI (nor what they bring in).
#
# didud_delay_import(<name> <DLL file name>) defines the link name <name> (as used in
# target_link_libraries, e.g. ws2_32) as a delay-import library of that DLL: dlltool makes it at
# configure time from the list of the functions the mingw-w64 import library exports, and
# libdelayimp supplies the loader's helper (__delayLoadHelper2). The code calls the functions as
# before; the first call loads the DLL.
function(didud_delay_import name dll)
    find_library(import_library_${name} NAMES lib${name}.a REQUIRED NO_CACHE)
    set(out ${CMAKE_BINARY_DIR}/delayimp)
    file(MAKE_DIRECTORY ${out})
    execute_process(
        COMMAND ${CMAKE_NM} ${import_library_${name}}
        OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
    # A function has both an import thunk ("T name") and its slot ("I __imp_name"); data
    # exports have only the slot and cannot be delay-loaded.
    string(REGEX MATCHALL "[\r\n][0-9a-f]+ T [A-Za-z0-9_@]+" thunks "\n${symbols}")
    set(exports "")
    foreach(line IN LISTS thunks)
        string(REGEX REPLACE ".* T " "" function "${line}")
        if(NOT function MATCHES "^_" AND symbols MATCHES "I __imp_${function}[\r\n]")
            string(APPEND exports "    ${function}\n")
        endif()
    endforeach()
    file(WRITE ${out}/${name}.def "LIBRARY ${dll}\nEXPORTS\n${exports}")
    get_filename_component(tool_dir ${CMAKE_NM} DIRECTORY)
    find_program(DIDUD_DLLTOOL NAMES x86_64-w64-mingw32-dlltool dlltool HINTS ${tool_dir} REQUIRED)
    # dlltool leaves its scratch files in the working folder: the build tree's, not the sources'.
    execute_process(
        COMMAND ${DIDUD_DLLTOOL} --input-def ${out}/${name}.def --dllname ${dll}
                --output-delaylib ${out}/lib${name}_delayed.a
        WORKING_DIRECTORY ${out}
        COMMAND_ERROR_IS_FATAL ANY)
    # The import library follows for what is not a function (ws2_32's in6addr_loopback, say):
    # every function is already taken from the delay-import library before it.
    add_library(${name} INTERFACE IMPORTED)
    set_target_properties(${name} PROPERTIES
        INTERFACE_LINK_LIBRARIES "${out}/lib${name}_delayed.a;delayimp;${import_library_${name}}")
endfunction()
