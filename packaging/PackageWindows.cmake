# The portable folder for Windows, built into a zip by
# scripts/package-windows.sh: vartek.exe and everything it needs to start on
# a clean 64-bit Windows 10, all in one folder that keeps config.ini and the
# day journals beside the executable. Qt finds its plugins in the
# executable's folder.
install(TARGETS vartek RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/data/icons/vartek.ico DESTINATION .)
install(FILES ${VARTEK_MINGW_RUNTIME_DLLS} DESTINATION .)

# The Qt libraries the program links, and the plugins it loads: the Windows
# and offscreen platforms, the native style, TLS through schannel.
foreach(module Core Gui Widgets Network)
  install(FILES $<TARGET_FILE:Qt6::${module}> DESTINATION .)
endforeach()
foreach(plugin QWindowsIntegrationPlugin QOffscreenIntegrationPlugin QWindowsVistaStylePlugin
               QSchannelBackendPlugin)
  get_target_property(type Qt6::${plugin} QT_PLUGIN_TYPE)
  install(FILES $<TARGET_FILE:Qt6::${plugin}> DESTINATION ${type})
endforeach()
