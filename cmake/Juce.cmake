# JUCE configuration shared by every target that compiles JUCE headers: the module code in qln_juce, our
# libraries, and the plug-in targets (which compile the modules once more themselves). One list, so no two
# compile units can see the framework configured differently.
set(QLN_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0            # nothing shows web pages; it would also pull in WebKitGTK
    JUCE_USE_CURL=1               # the framework's own network classes on curl (the update client calls libcurl itself)
    JUCE_VST3_CAN_REPLACE_VST2=0  # the VST3 SDK shipped with Debian's JUCE has no VST2 headers
    JUCE_DISPLAY_SPLASH_SCREEN=0  # the faceplate and the about card carry the framework credit themselves
    JUCE_REPORT_APP_USAGE=0       # no analytics
    JUCE_USE_MP3AUDIOFORMAT=0     # nothing reads MP3
    # The VST3 host test loads the built bundle through the framework's own VST3 hosting. In the
    # framework's headers this switch only declares the VST3PluginFormat class; it changes no class
    # layout, so it can sit in this one list (the plug-in carries the unused host code) rather than in
    # a second, differently configured copy of the framework's code.
    JUCE_PLUGINHOST_VST3=1
)

# Debian's JUCE links the system codecs instead of its bundled copies.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QLN_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)

add_library(qln_juce STATIC)
target_link_libraries(qln_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::juce_audio_formats
        juce::juce_audio_devices
        juce::juce_audio_processors
        juce::juce_audio_utils
        juce::juce_recommended_config_flags
    PUBLIC
        juce::pkgconfig_JUCE_CURL_LINUX_DEPS
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
        PkgConfig::QLN_CODECS)
target_compile_definitions(qln_juce PUBLIC ${QLN_JUCE_DEFINITIONS})
target_compile_options(qln_juce PRIVATE -w) # the framework's own warnings are not ours to fix

# JUCE as our libraries see it: same settings, no sources, and no link to qln_juce. Each program links the
# framework's code exactly once: tests, tools and the setup link qln_juce; the plug-in targets compile the
# modules themselves (juce_add_plugin), so our libraries inside them must not bring a second copy.
add_library(qln_juce_headers INTERFACE)
target_include_directories(qln_juce_headers SYSTEM INTERFACE $<TARGET_PROPERTY:qln_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(qln_juce_headers INTERFACE $<TARGET_PROPERTY:qln_juce,COMPILE_DEFINITIONS>)

# Warnings for our own code.
add_library(qln_warnings INTERFACE)
target_compile_options(qln_warnings INTERFACE -Wall -Wextra -Wshadow -Wnon-virtual-dtor)
