# `cmake --install build --prefix PREFIX` (default ~/.local) lays Cuewright out as one folder
# the program finds its companions in, relative to itself:
#   PREFIX/lib/cuewright/cuewright            the program
#   PREFIX/lib/cuewright/cuewright-inference  the local speech and embedding program
#   PREFIX/lib/cuewright/lib*.so              its llama.cpp and sherpa-onnx libraries
#   PREFIX/lib/cuewright/resources/           the bundled resources
#   PREFIX/bin/cuewright                      a link to the program, for the shell's PATH
#   PREFIX/share/applications/cuewright.desktop and the hicolor icon, for the desktop's menu.
set(CW_INSTALL_DIR "lib/cuewright")

install(TARGETS cuewright RUNTIME DESTINATION "${CW_INSTALL_DIR}")
install(DIRECTORY "${CMAKE_SOURCE_DIR}/resources/" DESTINATION "${CW_INSTALL_DIR}/resources")
install(FILES "${CMAKE_SOURCE_DIR}/resources/AppIcon.svg" DESTINATION "share/icons/hicolor/scalable/apps"
        RENAME cuewright.svg)

if(TARGET cuewright-inference)
  install(TARGETS cuewright-inference RUNTIME DESTINATION "${CW_INSTALL_DIR}")
  # Every CPU variant of ggml goes along: the library picks the one for the processor at run time.
  file(GLOB cw_runtime_libraries "${CW_LLAMA_LIB_DIR}/*.so" "${CW_SHERPA_LIB_DIR}/libsherpa-onnx-c-api.so"
                                 "${CW_SHERPA_LIB_DIR}/libonnxruntime.so")
  install(FILES ${cw_runtime_libraries} DESTINATION "${CW_INSTALL_DIR}")
endif()

# The link and the desktop entry name the prefix given at install time, not the configured one.
install(CODE [[
  set(cw_prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  file(MAKE_DIRECTORY "${cw_prefix}/bin" "${cw_prefix}/share/applications")
  file(CREATE_LINK "../lib/cuewright/cuewright" "${cw_prefix}/bin/cuewright" SYMBOLIC)
  file(WRITE "${cw_prefix}/share/applications/cuewright.desktop"
"[Desktop Entry]
Type=Application
Name=Cuewright
GenericName=Live conversation assistant
Comment=Live transcripts and suggested answers for your conversations
Exec=${CMAKE_INSTALL_PREFIX}/lib/cuewright/cuewright
Icon=cuewright
Terminal=false
Categories=Office;AudioVideo;Utility;
StartupNotify=false
")
  message(STATUS "Installing: ${cw_prefix}/bin/cuewright -> ../lib/cuewright/cuewright")
  message(STATUS "Installing: ${cw_prefix}/share/applications/cuewright.desktop")
]])
