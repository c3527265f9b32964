# Some JUCE module code is compiled from patched copies instead of the installed files:
# juce-x11-queued-events.patch (its header says why). The copies are made and patched at
# configure time; a patch that no longer applies (another JUCE version) stops the
# configuration instead of building the unpatched code. A patched module's compilation
# unit is copied beside the patched files and includes them there; it includes the rest of
# the module from the installed files.

find_program(TARNWELL_PATCH_PROGRAM patch)
if(NOT TARNWELL_PATCH_PROGRAM)
    message(FATAL_ERROR "JUCE is patched at configure time and needs the 'patch' program "
                        "(Debian package patch; tools/deps.sh installs it)")
endif()

get_target_property(juce_modules_root juce::juce_core INTERFACE_JUCE_MODULE_PATH)
set(patched_juce_dir "${CMAKE_BINARY_DIR}/juce-patched")

# tarnwell_patch_juce_modules(<patch> FILES <files below the modules folder> MODULES <modules>)
# Applies the patch (paths a/<module>/..., b/<module>/...) to copies of FILES and compiles
# each of MODULES from a copy of its unit that includes them.
function(tarnwell_patch_juce_modules patch)
    cmake_parse_arguments(arg "" "" "FILES;MODULES" ${ARGN})
    set(work "${patched_juce_dir}/work")
    file(REMOVE_RECURSE "${work}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${patch}")

    # The installed files have CRLF line endings; the patch is kept with LF ones.
    foreach(file ${arg_FILES})
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${juce_modules_root}/${file}")
        file(READ "${juce_modules_root}/${file}" text)
        string(REPLACE "\r\n" "\n" text "${text}")
        file(WRITE "${work}/${file}" "${text}")
    endforeach()

    # --fuzz=0: every context line must match. patch otherwise ignores up to two changed
    # lines at each end of a hunk and would apply the change to code it was not written for.
    execute_process(
        COMMAND "${TARNWELL_PATCH_PROGRAM}" --batch --forward --no-backup-if-mismatch --reject-file=- --fuzz=0
                -p1 -d "${work}" -i "${patch}"
        RESULT_VARIABLE patch_result
        OUTPUT_VARIABLE patch_output
        ERROR_VARIABLE patch_output)
    if(NOT patch_result EQUAL 0)
        message(FATAL_ERROR "${patch} does not apply to JUCE's modules in ${juce_modules_root}:\n${patch_output}")
    endif()

    # Only a changed result is written, so a new configuration does not rebuild the module.
    foreach(file ${arg_FILES})
        configure_file("${work}/${file}" "${patched_juce_dir}/${file}" COPYONLY)
    endforeach()

    foreach(module ${arg_MODULES})
        set(unit_original "${juce_modules_root}/${module}/${module}.cpp")
        set(unit "${patched_juce_dir}/${module}/${module}.cpp")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${unit_original}")

        # The unit must include each patched file of its module by the path the copy finds.
        file(READ "${unit_original}" unit_text)
        string(LENGTH "${module}/" prefix_length)
        foreach(file ${arg_FILES})
            string(FIND "${file}" "${module}/" prefix_position)
            if(prefix_position EQUAL 0)
                string(SUBSTRING "${file}" ${prefix_length} -1 included)
                string(FIND "${unit_text}" "#include \"${included}\"" include_position)
                if(include_position EQUAL -1)
                    message(FATAL_ERROR "${unit_original} no longer includes ${included}")
                endif()
            endif()
        endforeach()
        # Every file the copy includes is named by its installed path, but the patched ones,
        # which lie beside the copy. The copy then compiles alike in every directory that
        # compiles the module (the host test compiles JUCE too).
        string(REGEX REPLACE "#include \"([^\"]+)\"" "#include \"${juce_modules_root}/${module}/\\1\""
               unit_text "${unit_text}")
        foreach(file ${arg_FILES})
            string(FIND "${file}" "${module}/" prefix_position)
            if(prefix_position EQUAL 0)
                string(SUBSTRING "${file}" ${prefix_length} -1 included)
                string(REPLACE "#include \"${juce_modules_root}/${module}/${included}\"" "#include \"${included}\""
                       unit_text "${unit_text}")
            endif()
        endforeach()
        file(WRITE "${work}/${module}/${module}.cpp" "${unit_text}")
        configure_file("${work}/${module}/${module}.cpp" "${unit}" COPYONLY)

        # The module's interface library hands its unit to the library that links it.
        get_target_property(module_sources ${module} INTERFACE_SOURCES)
        list(FIND module_sources "${unit_original}" unit_index)
        if(unit_index EQUAL -1)
            message(FATAL_ERROR "${module} no longer lists ${unit_original}")
        endif()
        list(REMOVE_ITEM module_sources "${unit_original}")
        list(APPEND module_sources "${unit}")
        set_property(TARGET ${module} PROPERTY INTERFACE_SOURCES ${module_sources})
    endforeach()
endfunction()

tarnwell_patch_juce_modules("${CMAKE_CURRENT_LIST_DIR}/juce-x11-queued-events.patch"
    FILES juce_events/native/juce_linux_Messaging.cpp
          juce_gui_basics/native/x11/juce_linux_XWindowSystem.cpp
    MODULES juce_events juce_gui_basics)
