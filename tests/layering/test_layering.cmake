# The folder-order check over two small trees: one that keeps the order passes; one whose
# files include upwards and sideways fails, naming each offending include.
#   cmake -DCHECK=<CheckLayering.cmake> -DWORK=<scratch folder> -P test_layering.cmake
file(REMOVE_RECURSE ${WORK})

function(write_tree root)
    foreach(fileAndInclude ${ARGN})
        string(REPLACE "=" ";" fileAndInclude "${fileAndInclude}")
        list(GET fileAndInclude 0 path)
        list(GET fileAndInclude 1 header)
        # A header given as <...> is included in angle brackets, any other in quotes.
        if(NOT header MATCHES "^<")
            set(header "\"${header}\"")
        endif()
        file(WRITE ${root}/${path} "#pragma once\n#include ${header}\n#include <vector>\n")
    endforeach()
endfunction()

function(run_check root result output)
    execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${root} -P ${CHECK}
                    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
    set(${result} ${code} PARENT_SCOPE)
    set(${output} "${out}${err}" PARENT_SCOPE)
endfunction()

write_tree(${WORK}/kept
    "gamelist/List.h=platform/Ascii.h"
    "mail/Mail.cpp=gamelist/List.h"
    "mail/Mail.h=Local.h"
    "editors/Editor.cpp=mail/Mail.h"
    "app/Window.cpp=editors/Editor.h"
    "app/Window.h=<platform/Colors.h>")
run_check(${WORK}/kept code out)
if(NOT code EQUAL 0)
    message(FATAL_ERROR "a tree in order was refused:\n${out}")
endif()

write_tree(${WORK}/broken
    "editors/Editor.cpp=app/MainWindow.h"
    "mail/Dialog.h=../app/Startup.h"
    "scan/Scan.cpp=views/RowLook.h"
    "platform/Box.cpp=gamelist/List.h"
    "launch/Run.cpp=<app/Startup.h>"
    "views/Row.cpp=platform/Colors.h")
run_check(${WORK}/broken code out)
if(code EQUAL 0)
    message(FATAL_ERROR "includes against the order passed:\n${out}")
endif()
foreach(expected "editors/Editor.cpp includes app/MainWindow.h"
                 "mail/Dialog.h includes app/Startup.h"
                 "scan/Scan.cpp includes views/RowLook.h"
                 "platform/Box.cpp includes gamelist/List.h"
                 "launch/Run.cpp includes app/Startup.h")
    string(FIND "${out}" "${expected}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the refusal does not name \"${expected}\":\n${out}")
    endif()
endforeach()
string(FIND "${out}" "views/Row.cpp" at)
if(NOT at EQUAL -1)
    message(FATAL_ERROR "an include in order was named:\n${out}")
endif()
file(REMOVE_RECURSE ${WORK})
