# Install rules: `cmake --install BUILD [--prefix DIR]` puts Tessaly in the XDG places under the
# prefix (default /usr/local):
#   bin/                          tessaly, tessaly-cli, pigeonet and, beside it, libmapi32.so
#   lib/tessaly/                  the program's own shared libraries (not on the system's path)
#   lib/tessaly/plugins/          the media component modules (found from bin/ as
#                                 ../lib/tessaly/plugins, as in the build tree)
#   share/applications/           tessaly.desktop (menus, "Open with" for video files)
#   share/icons/hicolor/scalable/apps/tessaly.svg, share/doc/tessaly/tessaly.html
#                                 (the icon and the user guide, installed by resources/)
# Programs find the libraries through their run path, relative to where they are installed.
include_guard(GLOBAL)

set(TESSALY_INSTALL_LIBDIR lib/tessaly)
set(TESSALY_INSTALL_PLUGINDIR lib/tessaly/plugins)

foreach(program tessaly tessaly-cli pigeonet)
    if(TARGET ${program})
        set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/../${TESSALY_INSTALL_LIBDIR}")
        install(TARGETS ${program} RUNTIME DESTINATION bin)
    endif()
endforeach()
if(TARGET mapi32)
    install(TARGETS mapi32 LIBRARY DESTINATION bin)
endif()

get_property(shared_libraries GLOBAL PROPERTY TESSALY_SHARED_LIBRARIES)
foreach(library ${shared_libraries})
    set_target_properties(${library} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${library} LIBRARY DESTINATION ${TESSALY_INSTALL_LIBDIR})
endforeach()

get_property(plugins GLOBAL PROPERTY TESSALY_PLUGINS)
foreach(plugin ${plugins})
    set_target_properties(${plugin} PROPERTIES INSTALL_RPATH "$ORIGIN/..")
    install(TARGETS ${plugin} LIBRARY DESTINATION ${TESSALY_INSTALL_PLUGINDIR})
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/tessaly.desktop
        DESTINATION share/applications)
