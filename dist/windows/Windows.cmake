# The Windows programs: GUI programs with an icon, version information and a manifest, Qt's
# DLLs and the compiler's runtime beside them (so that a user may replace them), their
# licence texts, a plain folder to zip and an installer (cmake --build . --target packages).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)

set(KLAS_WINDOWS_DIR ${CMAKE_CURRENT_LIST_DIR})

# Resources for program NAME, described as DESCRIPTION, with the icon of ICON.svg.
function(klas_windows_program name description icon)
    set(KLAS_NAME ${name})
    set(KLAS_DESCRIPTION ${description})
    set(out ${CMAKE_CURRENT_BINARY_DIR}/windows)
    set(KLAS_ICON ${out}/${icon}.ico)
    set(KLAS_MANIFEST ${out}/${name}.manifest)
    configure_file(${KLAS_WINDOWS_DIR}/program.manifest.in ${KLAS_MANIFEST} @ONLY)
    configure_file(${KLAS_WINDOWS_DIR}/program.rc.in ${out}/${name}.rc @ONLY)
    add_custom_command(OUTPUT ${KLAS_ICON}
        COMMAND ${Python3_EXECUTABLE} ${KLAS_WINDOWS_DIR}/make_icon.py
                ${CMAKE_CURRENT_SOURCE_DIR}/icons/${icon}.svg ${KLAS_ICON}
        DEPENDS ${KLAS_WINDOWS_DIR}/make_icon.py icons/${icon}.svg VERBATIM)
    # The programs are another folder's targets: the icon is made by one of this folder's.
    add_custom_target(${name}_icon DEPENDS ${KLAS_ICON})
    add_dependencies(${name} ${name}_icon)
    set_source_files_properties(${out}/${name}.rc PROPERTIES OBJECT_DEPENDS
        "${KLAS_ICON};${KLAS_MANIFEST}")
    target_sources(${name} PRIVATE ${out}/${name}.rc)
    set_target_properties(${name} PROPERTIES WIN32_EXECUTABLE ON)
endfunction()

klas_windows_program(Quorvel1 "Class Register Editor" quorvel1)
klas_windows_program(Quorvel2 "Assignment Marks Editor" quorvel2)
klas_windows_program(Brisquel "Class Register Viewer" brisquel)

# What the programs need at run time, from the Qt prefix and the compiler.
get_filename_component(KLAS_QT_PREFIX "${Qt6_DIR}/../../.." ABSOLUTE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
    OUTPUT_VARIABLE KLAS_LIBSTDCXX OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(KLAS_GCC_DIR ${KLAS_LIBSTDCXX} DIRECTORY)
find_file(KLAS_WINPTHREAD libwinpthread-1.dll
    PATHS /usr/x86_64-w64-mingw32/lib /usr/x86_64-w64-mingw32/bin NO_DEFAULT_PATH REQUIRED)
set(KLAS_RUNTIME_DLLS
    ${KLAS_QT_PREFIX}/bin/Qt6Core.dll ${KLAS_QT_PREFIX}/bin/Qt6Gui.dll
    ${KLAS_QT_PREFIX}/bin/Qt6Widgets.dll
    ${KLAS_GCC_DIR}/libstdc++-6.dll ${KLAS_GCC_DIR}/libgcc_s_seh-1.dll
    ${KLAS_GCC_DIR}/libssp-0.dll ${KLAS_WINPTHREAD})
# Beside the programs and tests in the build tree too, so that they run from there (the
# window tests on the offscreen platform, which draws with the fonts in lib/fonts beside them:
# the free ones of the Windows fonts' metrics).
set(bin ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
set(plugins ${KLAS_QT_PREFIX}/plugins)
file(GLOB klas_test_fonts /usr/share/fonts/truetype/liberation/LiberationSans-*.ttf)
add_custom_target(windows_runtime ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${bin}/platforms ${bin}/styles ${bin}/lib/fonts
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${klas_test_fonts} ${bin}/lib/fonts
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KLAS_RUNTIME_DLLS}
            ${KLAS_QT_PREFIX}/bin/Qt6Test.dll ${bin}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${plugins}/platforms/qwindows.dll
            ${plugins}/platforms/qoffscreen.dll ${bin}/platforms
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${plugins}/styles/qmodernwindowsstyle.dll
            ${bin}/styles
    VERBATIM)

install(TARGETS Quorvel1 Quorvel2 Brisquel RUNTIME DESTINATION .)
install(FILES ${KLAS_RUNTIME_DLLS} DESTINATION .)
install(FILES ${KLAS_QT_PREFIX}/plugins/platforms/qwindows.dll DESTINATION platforms)
install(FILES ${KLAS_QT_PREFIX}/plugins/styles/qmodernwindowsstyle.dll DESTINATION styles)
# The licences: the suite's own, Qt's (LGPL 3, the DLLs may be replaced by the user's own
# build of the same version), and those of the compiler's runtime.
install(FILES copyright DESTINATION licences RENAME klas318.txt)
install(FILES /usr/share/doc/libqt6core6t64/copyright DESTINATION licences RENAME Qt.txt)
install(FILES /usr/share/common-licenses/LGPL-3 DESTINATION licences RENAME LGPL-3.txt)
install(FILES /usr/share/common-licenses/GPL-3 DESTINATION licences RENAME GPL-3.txt)
install(FILES /usr/share/doc/gcc-mingw-w64-base/copyright
    DESTINATION licences RENAME gcc-runtime.txt)
install(FILES /usr/share/doc/mingw-w64-x86-64-dev/copyright
    DESTINATION licences RENAME mingw-w64-winpthreads.txt)
# In Windows' line ends, which Notepad before Windows 10 (1809) needs to show its lines.
configure_file(${KLAS_WINDOWS_DIR}/README-Windows.txt ${CMAKE_CURRENT_BINARY_DIR}/windows/README.txt
    @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/windows/README.txt DESTINATION .)

# The folder, the zip and the installer, in the build folder.
find_program(MAKENSIS makensis REQUIRED)
find_program(ZIP zip REQUIRED)
set(stage ${CMAKE_BINARY_DIR}/klas318-${PROJECT_VERSION}-windows)
set(zip ${CMAKE_BINARY_DIR}/klas318-${PROJECT_VERSION}-windows.zip)
set(installer ${CMAKE_BINARY_DIR}/klas318-${PROJECT_VERSION}-setup.exe)
# Made again only when something they hold or are made by changed: packing the installer is
# the slowest step of the build.
file(GLOB klas_windows_sources CONFIGURE_DEPENDS ${KLAS_WINDOWS_DIR}/*)
add_custom_command(OUTPUT ${zip} ${installer}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage} ${zip} ${installer}
    COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${stage} --strip
    # The DLLs too, which the install copies as they come (the compiler's runtime with its
    # debugging information is ten times its size): symbols no program links against go.
    COMMAND sh -c "\"$0\" --strip-unneeded \"$1\"/*.dll \"$1\"/platforms/*.dll \"$1\"/styles/*.dll"
            ${CMAKE_STRIP} ${stage}
    # The programs at the zip's top: Explorer's Extract All makes the folder itself.
    COMMAND ${CMAKE_COMMAND} -E chdir ${stage} ${ZIP} -q -r -X ${zip} .
    COMMAND ${Python3_EXECUTABLE} ${KLAS_WINDOWS_DIR}/uninstall_list.py ${stage}
            ${CMAKE_BINARY_DIR}/installed_files.nsh
    COMMAND ${MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DSTAGE=${stage} -DOUTFILE=${installer}
            -DFILELIST=${CMAKE_BINARY_DIR}/installed_files.nsh
            -DICON=${CMAKE_CURRENT_BINARY_DIR}/windows/quorvel1.ico
            ${KLAS_WINDOWS_DIR}/installer.nsi
    DEPENDS Quorvel1 Quorvel2 Brisquel ${KLAS_RUNTIME_DLLS} ${plugins}/platforms/qwindows.dll
            ${plugins}/styles/qmodernwindowsstyle.dll ${klas_windows_sources}
            ${CMAKE_CURRENT_SOURCE_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/windows/quorvel1.ico
    COMMENT "The folder, zip and installer of the Windows programs"
    VERBATIM)
add_custom_target(packages DEPENDS ${zip} ${installer})
