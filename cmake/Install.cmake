# `cmake --install build --prefix PREFIX` (default ~/.local) lays Cuewright out as an
# installation the in-app update can replace, one folder per version:
#   PREFIX/lib/cuewright/versions/<version>/bin/cuewright            the program
#   PREFIX/lib/cuewright/versions/<version>/bin/cuewright-inference  the local speech and embedding program
#   PREFIX/lib/cuewright/versions/<version>/bin/lib*.so              our libraries and llama.cpp's and sherpa-onnx's;
#                                                                    libcw_version.so says which version this is
#   PREFIX/lib/cuewright/versions/<version>/bin/resources/           the bundled resources
#   PREFIX/lib/cuewright/versions/<version>/bin/updates.json         where updates come from (cmake/Updates.cmake)
#   PREFIX/lib/cuewright/current -> versions/<version>               the version that runs
#   PREFIX/bin/cuewright -> ../lib/cuewright/current/bin/cuewright   for the shell's PATH
#   PREFIX/share/applications/cuewright.desktop (started through `current`) and the hicolor icon.
# The program finds its companions beside itself. An update unpacks a new version folder and
# switches `current`; the launcher and the desktop entry follow. Installed by root (a system
# prefix), the program does not update itself: it says that updates come from the system.
set(CW_INSTALL_DIR "${CW_INSTALL_LIBDIR}") # our own shared libraries go there too (Cuewright.cmake)

install(TARGETS cuewright RUNTIME DESTINATION "${CW_INSTALL_DIR}")
install(DIRECTORY "${CMAKE_SOURCE_DIR}/resources/" DESTINATION "${CW_INSTALL_DIR}/resources")
install(FILES "${CW_UPDATE_SOURCE_FILE}" DESTINATION "${CW_INSTALL_DIR}")
install(FILES "${CMAKE_SOURCE_DIR}/resources/AppIcon.svg" DESTINATION "share/icons/hicolor/scalable/apps"
        RENAME cuewright.svg)

if(TARGET cuewright-inference)
  install(TARGETS cuewright-inference RUNTIME DESTINATION "${CW_INSTALL_DIR}")
  # Every CPU variant of ggml goes along: the library picks the one for the processor at run time.
  file(GLOB cw_runtime_libraries "${CW_LLAMA_LIB_DIR}/*.so" "${CW_SHERPA_LIB_DIR}/libsherpa-onnx-c-api.so"
                                 "${CW_SHERPA_LIB_DIR}/libonnxruntime.so")
  install(FILES ${cw_runtime_libraries} DESTINATION "${CW_INSTALL_DIR}")
endif()

# `current`, the link and the desktop entry name the prefix given at install time, not the
# configured one. `current` is replaced by renaming a new link over it, as an update does.
install(CODE "set(cw_version \"${PROJECT_VERSION}\")")
install(CODE [[
  set(cw_prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  set(cw_root "${cw_prefix}/lib/cuewright")
  file(MAKE_DIRECTORY "${cw_prefix}/bin" "${cw_prefix}/share/applications")
  file(REMOVE "${cw_root}/.current-install")
  file(CREATE_LINK "versions/${cw_version}" "${cw_root}/.current-install" SYMBOLIC)
  execute_process(COMMAND mv -T "${cw_root}/.current-install" "${cw_root}/current" RESULT_VARIABLE cw_moved)
  if(NOT cw_moved EQUAL 0)
    message(FATAL_ERROR "Cannot point ${cw_root}/current at versions/${cw_version}")
  endif()
  file(REMOVE "${cw_prefix}/bin/cuewright")
  file(CREATE_LINK "../lib/cuewright/current/bin/cuewright" "${cw_prefix}/bin/cuewright" SYMBOLIC)
  file(WRITE "${cw_prefix}/share/applications/cuewright.desktop"
"[Desktop Entry]
Type=Application
Name=Cuewright
GenericName=Live conversation assistant
Comment=Live transcripts and suggested answers for your conversations
Exec=${CMAKE_INSTALL_PREFIX}/lib/cuewright/current/bin/cuewright
Icon=cuewright
Terminal=false
Categories=Office;AudioVideo;Utility;
StartupNotify=false
")
  message(STATUS "Installing: ${cw_root}/current -> versions/${cw_version}")
  message(STATUS "Installing: ${cw_prefix}/bin/cuewright -> ../lib/cuewright/current/bin/cuewright")
  message(STATUS "Installing: ${cw_prefix}/share/applications/cuewright.desktop")
]])
