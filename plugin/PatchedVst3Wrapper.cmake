# The VST3 target compiles a patched copy of JUCE's VST3 wrapper instead of the installed
# one: JUCE 7.0.5 trusts the private-data size stored at the end of a component state,
# and a damaged project crashed the host (plugin/juce-vst3-wrapper-state-size.patch says
# how). The copy is made and patched at configure time; a patch that no longer applies
# (another JUCE version) stops the configuration instead of building the unpatched code.

# TARNWELL_PATCH_PROGRAM: found by juce-patches/PatchedJuceModules.cmake, included first.

get_target_property(juce_client_modules_root juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set(juce_client_dir "${juce_client_modules_root}/juce_audio_plugin_client")
set(wrapper_original "${juce_client_dir}/VST3/juce_VST3_Wrapper.cpp")
set(wrapper_unit_original "${juce_client_dir}/juce_audio_plugin_client_VST3.cpp")
set(wrapper_patch "${CMAKE_CURRENT_LIST_DIR}/juce-vst3-wrapper-state-size.patch")
set(wrapper_dir "${CMAKE_BINARY_DIR}/juce-vst3-wrapper")
set(wrapper_work "${wrapper_dir}/work")

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${wrapper_original}" "${wrapper_unit_original}" "${wrapper_patch}")

# The installed file has CRLF line endings; the patch is kept with LF ones.
file(READ "${wrapper_original}" wrapper_text)
string(REPLACE "\r\n" "\n" wrapper_text "${wrapper_text}")
file(MAKE_DIRECTORY "${wrapper_work}")
file(WRITE "${wrapper_work}/juce_VST3_Wrapper.cpp" "${wrapper_text}")
# --fuzz=0: every context line must match. patch otherwise ignores up to two changed
# lines at each end of a hunk and would apply the change to code it was not written for.
execute_process(
    COMMAND "${TARNWELL_PATCH_PROGRAM}" --batch --forward --no-backup-if-mismatch --reject-file=- --fuzz=0
            "${wrapper_work}/juce_VST3_Wrapper.cpp" "${wrapper_patch}"
    RESULT_VARIABLE patch_result
    OUTPUT_VARIABLE patch_output
    ERROR_VARIABLE patch_output)
if(NOT patch_result EQUAL 0)
    message(FATAL_ERROR "${wrapper_patch} does not apply to ${wrapper_original}:\n${patch_output}")
endif()

# Only a changed result is written, so a new configuration does not rebuild the wrapper.
configure_file("${wrapper_work}/juce_VST3_Wrapper.cpp" "${wrapper_dir}/VST3/juce_VST3_Wrapper.cpp" COPYONLY)

# JUCE's translation unit only includes "VST3/juce_VST3_Wrapper.cpp"; its copy here finds
# the patched file beside it. The wrapper's own "../utility/..." includes still resolve in
# the installed module through the include directory below.
file(READ "${wrapper_unit_original}" wrapper_unit_text)
if(NOT wrapper_unit_text MATCHES "#include \"VST3/juce_VST3_Wrapper.cpp\"")
    message(FATAL_ERROR "${wrapper_unit_original} no longer includes VST3/juce_VST3_Wrapper.cpp")
endif()
configure_file("${wrapper_unit_original}" "${wrapper_dir}/juce_audio_plugin_client_VST3.cpp" COPYONLY)
set_source_files_properties("${wrapper_dir}/juce_audio_plugin_client_VST3.cpp"
    PROPERTIES INCLUDE_DIRECTORIES "${juce_client_dir}/VST3")

# juce_add_plugin hands the wrapper's sources to Tarnwell_VST3 through this interface library.
get_target_property(wrapper_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list(FIND wrapper_sources "${wrapper_unit_original}" wrapper_unit_index)
if(wrapper_unit_index EQUAL -1)
    message(FATAL_ERROR "juce_audio_plugin_client_VST3 no longer lists ${wrapper_unit_original}")
endif()
list(REMOVE_ITEM wrapper_sources "${wrapper_unit_original}")
list(APPEND wrapper_sources "${wrapper_dir}/juce_audio_plugin_client_VST3.cpp")
set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES ${wrapper_sources})
