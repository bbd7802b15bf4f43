# Helpers shared by every folder's CMakeLists.

# Ninja only re-runs a target's moc step for files it parsed before, so a globbed header with
# Q_OBJECT added later (e.g. by a merge) is never moc'ed in an existing build folder. When the
# list of sources changes, drop the step's time stamp so it runs again.
function(cw_autogen_follows_sources target)
  set(files ${ARGN})
  list(SORT files)
  string(SHA1 digest "${files}")
  set(record "${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.sha1")
  set(previous "")
  if(EXISTS "${record}")
    file(READ "${record}" previous)
  endif()
  if(NOT previous STREQUAL digest)
    file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp")
    file(WRITE "${record}" "${digest}")
  endif()
endfunction()

# Where the program, its own libraries and its companions are installed (see Install.cmake).
# One folder per version, so that an update can unpack a new one beside it (Install.cmake).
set(CW_INSTALL_LIBDIR "lib/cuewright/versions/${PROJECT_VERSION}/bin")

# Our own libraries (every folder and the test fixtures) are shared in builds that compile the
# tests: linking ~160 test programs against shared libraries costs a fraction of copying the
# same objects (and their debug information) into each of them, and touching one source file
# relinks one library instead of every program above it. A Release build, the form a package
# ships, has them linked in: each start maps and relocates about twenty libraries fewer, which here saved
# about 8% of the start's time on its main thread and 2.6 MB of resident memory.
if(CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$")
  set(cw_static_default ON)
else()
  set(cw_static_default OFF)
endif()
option(CUEWRIGHT_STATIC_INTERNALS "Link our own libraries into the program instead of sharing them" ${cw_static_default})
if(CUEWRIGHT_STATIC_INTERNALS)
  set(CW_INTERNAL_LIBRARY_TYPE STATIC)
else()
  set(CW_INTERNAL_LIBRARY_TYPE SHARED)
endif()

# cw_shared_internals(TARGET): a library of our own code (CW_INTERNAL_LIBRARY_TYPE), or a
# module of it.
function(cw_shared_internals target)
  # Same compile command as a static library, so compiler-cache entries stay valid: no
  # <target>_EXPORTS definition, and no second -fPIC (Qt6::Core's interface gives every
  # target that links Qt -fPIC, and all of ours do).
  set_target_properties(${target} PROPERTIES DEFINE_SYMBOL "" POSITION_INDEPENDENT_CODE OFF
    # Installed beside the program, and finding each other there.
    INSTALL_RPATH "\$ORIGIN")
  if(CUEWRIGHT_UNITY_BUILD)
    # Most of a source file's compile time is spent reading the Qt and project headers it
    # includes; compiled in batches, a library reads them once per batch. Eight files keep a
    # one-file change to a few seconds of recompiling.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # A lambda's type in a batch is "declared in a header" to the compiler, which warns when it
    # lands in a coroutine frame. The files are still compiled separately in other builds.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# cw_library(NAME LIBS... [EXCLUDE REGEX...] [SEPARATE REGEX...]): one library made of
# every source in the current folder and below, except those matching an EXCLUDE pattern.
# Sources are globbed so adding a file never means editing a shared list. Sources matching a
# SEPARATE pattern are compiled one by one, outside the batches: files whose private helpers
# share names with their neighbours'.
function(cw_library name)
  cmake_parse_arguments(A "" "" "PUBLIC;PRIVATE;EXCLUDE;SEPARATE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  foreach(pattern IN LISTS A_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  add_library(${name} ${CW_INTERNAL_LIBRARY_TYPE} ${sources})
  cw_shared_internals(${name})
  foreach(pattern IN LISTS A_SEPARATE)
    set(separate ${sources})
    list(FILTER separate INCLUDE REGEX "${pattern}")
    set_source_files_properties(${separate} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
  cw_autogen_follows_sources(${name} ${sources})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${A_PUBLIC} PRIVATE ${A_PRIVATE})
  if(NOT CUEWRIGHT_STATIC_INTERNALS)
    install(TARGETS ${name} LIBRARY DESTINATION "${CW_INSTALL_LIBDIR}")
  endif()
endfunction()

# cw_moc_own_source(TARGET SOURCE): a program whose only Qt classes are declared in its one
# source file, which includes "<name>.moc" at its end. Its moc step reads just that file:
# the generic step runs once per program, reads every header the source includes (and what
# those include) through all of the program's include paths, and scans for more work, which
# costs more than compiling a small test. moc needs nothing from those headers: it copies
# type names as written.
function(cw_moc_own_source target src)
  get_filename_component(base "${src}" NAME_WE)
  set(folder "${CMAKE_CURRENT_BINARY_DIR}/${target}_moc")
  add_custom_command(OUTPUT "${folder}/${base}.moc"
    COMMAND Qt6::moc "${src}" -o "${folder}/${base}.moc"
    DEPENDS "${src}" Qt6::moc
    COMMENT "moc ${base}.cpp" VERBATIM)
  set_source_files_properties("${folder}/${base}.moc" PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE "${folder}/${base}.moc")
  target_include_directories(${target} PRIVATE "${folder}")
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)
endfunction()

# cw_tests(LABEL LIBS...): one QtTest executable per tst_*.cpp in the current folder,
# registered with CTest under LABEL. A test named tst_foo_x11 or *_pulse etc. can add
# labels through cw_test_labels() after the call.
function(cw_tests label)
  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp")
  foreach(src IN LISTS tests)
    get_filename_component(base "${src}" NAME_WE)
    set(target "${label}_${base}")
    add_executable(${target} "${src}")
    cw_moc_own_source(${target} "${src}")
    target_link_libraries(${target} PRIVATE cw_testsupport ${ARGN})
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES LABELS "${label}"
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;CUEWRIGHT_TEST_HOST=1"
      TIMEOUT 300)
  endforeach()
endfunction()

# cw_test_labels(TARGET LABEL...): extra labels for a test needing a service.
function(cw_test_labels target)
  get_test_property(${target} LABELS current)
  set_tests_properties(${target} PROPERTIES LABELS "${current};${ARGN}")
  # Tests on the harness's audio server play into its one default sink and listen to its
  # monitor: run in parallel they would hear each other.
  if("pulse" IN_LIST ARGN)
    set_property(TEST ${target} APPEND PROPERTY RESOURCE_LOCK harness_audio_server)
  endif()
  # Likewise the harness's X server has one pointer, one keyboard and one focus.
  if("x11" IN_LIST ARGN)
    set_property(TEST ${target} APPEND PROPERTY RESOURCE_LOCK x11_keyboard)
  endif()
endfunction()
