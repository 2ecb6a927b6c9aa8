# The tests of the Windows build, run under Wine (the toolchain's emulator) by CTest, side by
# side: each works in a data folder of its own, never in C:\klas318.
foreach(test platform/files/digest_test platform/files/bounded_read_test platform/numbers/locale_numbers_test
        platform/files/file_system_object_test platform/files/file_layer_windows_test platform/files/leftovers_test)
    klas_unit_test(${test} platform)
endforeach()
foreach(test records/record_table_test records/field_file_test records/register_file_test
        records/marks_file_test records/file_module_test records/storage_test
        records/text_form_test records/save_steps_test)
    klas_unit_test(${test} records)
endforeach()
klas_unit_test(widgets/file_text_test widgets)
klas_unit_test(widgets/wrapping_button_test widgets)

# The separator of the user's locale, under an English and a German one.
klas_unit_test(platform/numbers/user_locale_windows_test platform_numbers)
set_tests_properties(user_locale_windows_test PROPERTIES
    ENVIRONMENT "LANG=en_US.UTF-8;LC_ALL=en_US.UTF-8;KLAS_EXPECTED_DECIMAL=.")
add_test(NAME user_locale_windows_test_german COMMAND user_locale_windows_test)
set_tests_properties(user_locale_windows_test_german PROPERTIES LABELS unit
    ENVIRONMENT "LANG=de_DE.UTF-8;LC_ALL=de_DE.UTF-8;KLAS_EXPECTED_DECIMAL=,")
# Under Wine a process's locale followed LANG only while no other program of the prefix ran
# (a parallel run gave the German test the English separator): these two run alone.
set_tests_properties(user_locale_windows_test user_locale_windows_test_german PROPERTIES
    RUN_SERIAL TRUE)

add_executable(save_register tools/save_register.cpp)
target_link_libraries(save_register PRIVATE klas_warnings records test_support)
klas_unit_test(records/save_kill_windows_test records)
target_compile_definitions(save_kill_windows_test PRIVATE
    SAVE_REGISTER_PATH=L"$<TARGET_FILE_NAME:save_register>")
add_dependencies(save_kill_windows_test save_register)
klas_unit_test(records/data_safety_windows_test records)
target_compile_definitions(data_safety_windows_test PRIVATE
    SAVE_REGISTER_PATH=L"$<TARGET_FILE_NAME:save_register>")
add_dependencies(data_safety_windows_test save_register)

add_executable(scanner tools/scanner_windows.cpp)
target_link_libraries(scanner PRIVATE klas_warnings)
klas_unit_test(records/busy_files_windows_test records)
target_compile_definitions(busy_files_windows_test PRIVATE
    SCANNER_PATH=L"$<TARGET_FILE_NAME:scanner>")
add_dependencies(busy_files_windows_test scanner)

klas_unit_test(records/store_faults_windows_test records)

add_executable(sync_client tools/sync_client_windows.cpp)
target_link_libraries(sync_client PRIVATE klas_warnings)
klas_unit_test(records/other_writers_windows_test records)
target_compile_definitions(other_writers_windows_test PRIVATE
    SYNC_CLIENT_PATH=L"$<TARGET_FILE_NAME:sync_client>")
add_dependencies(other_writers_windows_test sync_client)

# Where the windows put their controls, for the end-to-end harness that clicks them.
add_executable(control_places tools/control_places.cpp)
target_link_libraries(control_places PRIVATE klas_warnings editor viewer test_support)

# A UI Automation client of our own, for the end-to-end checks under a Wine that answers one.
add_executable(uia_client tools/uia_client_windows.cpp)
target_link_libraries(uia_client PRIVATE klas_warnings ole32 oleaut32)

klas_window_test(widgets/prompter_test widgets)
klas_window_test(widgets/box_accessible_test widgets)
klas_window_test(widgets/list_box_test widgets)
klas_window_test(editor/editor_window_test editor)
klas_window_test(editor/editor_messages_test editor)
klas_window_test(viewer/viewer_window_test viewer)
klas_window_test(viewer/editor_to_viewer_test "viewer;editor")

# Every caption whole on the Windows platform itself, its fonts drawn by DirectWrite, on the
# X server that the run gives Wine; in the face that KLAS_EXPECTED_FONT names, where the run
# names one (Tahoma, Wine 10's own: Wine 8's DirectWrite gives Liberation Sans).
add_test(NAME editor_window_test_system_fonts
    COMMAND editor_window_test -platform windows everyCaptionFits)
add_test(NAME viewer_window_test_system_fonts
    COMMAND viewer_window_test -platform windows everyCaptionFits
            theDataPathIsShownWholeAtAnyLength)
set_tests_properties(editor_window_test_system_fonts viewer_window_test_system_fonts
    PROPERTIES LABELS window)

# A test that hangs under Wine fails in a minute, not in CTest's default of 25.
get_property(klas_windows_tests DIRECTORY PROPERTY TESTS)
set_tests_properties(${klas_windows_tests} PROPERTIES TIMEOUT 120)
