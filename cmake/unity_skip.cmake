# Sources kept out of unity batches (see keldary_unity in the top build file).
# Each line says which of the file's own names clash with a neighbour's when
# the files of a folder are compiled as one.
# src/db/engine.cpp: its file-local random_hex32 clash with a neighbour in the batch
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/db/engine.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# src/db/migrations.cpp: its file-local logger clash with a neighbour in the batch
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/db/migrations.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# src/ui/window/main_window_import.cpp: its file-local logger clash with a neighbour in the batch
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/ui/window/main_window_import.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# src/ui/window/main_window.cpp: its file-local logger clash with a neighbour in the batch
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/ui/window/main_window.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# src/app/startup.cpp: its file-local logger clash with a neighbour in the batch
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/app/startup.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# src/ui/window/main_window_commands.cpp: its file-local logger clash with a neighbour in the batch
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/ui/window/main_window_commands.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# src/ui/ingest/hygiene_page.cpp: its file-local tr_page and table model names clash with a neighbour in the batch
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/ui/ingest/hygiene_page.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# tests/app/test_self_check_program.cpp: its file-local contains clash with a neighbour in the batch
set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/app/test_self_check_program.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# tests/domain/night/test_night_model.cpp: its file-local utc_ms clash with a neighbour in the batch
set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/domain/night/test_night_model.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# tests/domain/planner/test_planner_schedule.cpp: its file-local kHa, kMin, kOiii, kSii, message_of clash with a neighbour in the batch
set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/domain/planner/test_planner_schedule.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# tests/ui/kit/test_theme.cpp: its file-local DarkAfter clash with a neighbour in the batch
set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/ui/kit/test_theme.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# tests/ui/kit/test_theme_sheet.cpp: its file-local DarkAfter clash with a neighbour in the batch
set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/ui/kit/test_theme_sheet.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# tests/ui/projects/test_project_dossier_tab_snapshots.cpp: its file-local snapshot helpers clash with the other tab snapshots in the batch
set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/ui/projects/test_project_dossier_tab_snapshots.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
