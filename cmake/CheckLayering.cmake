# Fails when a source file includes a header of a folder it must not depend on. The
# folders depend one way only:
#   platform -> gamelist -> mail, scan, launch, views -> editors -> app
# A folder may include its own headers and those of the folders before it; the four
# folders of one step stay apart.
#   cmake -DSOURCE_DIR=<folder holding platform/, gamelist/, ...> -P CheckLayering.cmake
if(NOT SOURCE_DIR)
    message(FATAL_ERROR "CheckLayering.cmake needs -DSOURCE_DIR=<source folder>")
endif()

get_filename_component(SOURCE_DIR ${SOURCE_DIR} ABSOLUTE)

set(step_platform 0)
set(step_gamelist 1)
set(step_mail 2)
set(step_scan 2)
set(step_launch 2)
set(step_views 2)
set(step_editors 3)
set(step_app 4)
set(folders platform gamelist mail scan launch views editors app)

set(faults)
foreach(folder ${folders})
    file(GLOB_RECURSE sources ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
    foreach(source ${sources})
        # Quoted and angle-bracket includes alike: the source folder is on the include
        # path, so <app/MainWindow.h> reaches the same header as "app/MainWindow.h".
        file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
        foreach(line ${includes})
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*" "\\1" header
                                 "${line}")
            string(REGEX REPLACE "^(\\.\\./)+" "" header "${header}")
            string(REGEX MATCH "^[^/]+/" target "${header}")
            string(REGEX REPLACE "/$" "" target "${target}")
            if(NOT target OR target STREQUAL folder OR NOT DEFINED step_${target})
                continue()
            endif()
            if(NOT step_${target} LESS step_${folder})
                file(RELATIVE_PATH shown ${SOURCE_DIR} ${source})
                list(APPEND faults "${shown} includes ${header}")
            endif()
        endforeach()
    endforeach()
endforeach()

if(faults)
    list(JOIN faults "\n  " listed)
    message(FATAL_ERROR "Includes against the folders' order "
                        "(platform -> gamelist -> mail, scan, launch, views -> editors -> app):"
                        "\n  ${listed}")
endif()
