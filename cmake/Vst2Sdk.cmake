# Builds a VST2-SDK-shaped include folder from Debian's fst-dev headers, which
# JUCE's VST2 client (and the test host) include as pluginterfaces/vst2.x/*.h.
function(murmel_make_vst2_sdk out_dir)
    find_path(FST_INCLUDE_DIR pluginterfaces/fst/fst.h REQUIRED)
    file(READ "${FST_INCLUDE_DIR}/pluginterfaces/fst/fst.h" fst)
    # Every "# warning" in fst.h fires in every file that includes it.
    string(REGEX REPLACE "\n# *warning[^\n]*" "\n" fst "${fst}")
    # fst.h declares the speaker array as a flexible member; hosts (JUCE's
    # included) allocate and fill it as if it held 8 entries.
    string(REPLACE "t_fstSpeakerProperties speakers[];" "t_fstSpeakerProperties speakers[8];" fst "${fst}")
    # The SDK's pin properties end in 48 reserved bytes after the short label, and
    # plug-ins (JUCE's client included) write one byte past the 8-byte label into
    # them; without that room the write lands on whatever the host put next.
    set(pin_label "  char shortLabel[8];\n} FST_UNKNOWN(t_fstPinProperties);")
    string(FIND "${fst}" "${pin_label}" pin_at)
    if(pin_at EQUAL -1)
        message(FATAL_ERROR "fst.h: the pin properties struct no longer reads as expected")
    endif()
    string(REPLACE "${pin_label}" "  char shortLabel[8];\n  char future[48];\n} FST_UNKNOWN(t_fstPinProperties);" fst "${fst}")
    set(dir "${out_dir}/pluginterfaces/vst2.x")
    file(MAKE_DIRECTORY "${dir}")
    file(WRITE "${dir}/fst.h.tmp" "${fst}")
    configure_file("${dir}/fst.h.tmp" "${dir}/fst.h" COPYONLY)
    set(wrap "#pragma once\n#ifndef FST_DONT_DEPRECATE_UNKNOWN\n#define FST_DONT_DEPRECATE_UNKNOWN 1\n#endif\n#define FST2VST 1\n#include \"fst.h\"\n")
    foreach(h aeffect.h aeffectx.h)
        file(WRITE "${dir}/${h}.tmp" "${wrap}")
        configure_file("${dir}/${h}.tmp" "${dir}/${h}" COPYONLY)
    endforeach()
endfunction()
