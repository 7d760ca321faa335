# quirlo_add_embedded_files(target NAMESPACE ns HEADER name FILES files...)
# A static library that carries the files inside the binary, as the framework's binary data does
# (`ns::name_ext` points to the bytes, followed by a zero; `ns::name_extSize` is their count), but
# embedded by the assembler (.incbin) instead of compiled from C++ arrays: the page, the recordings
# and the fonts written out as millions of numbers took the compiler minutes in every build.
# Names are the file names with "." as "_" and every other character that cannot stand in a C++
# name left out ("Lato-Regular.ttf" is LatoRegular_ttf).
function(quirlo_add_embedded_files target)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "NAMESPACE;HEADER" "FILES")
    set(folder "${CMAKE_CURRENT_BINARY_DIR}/${target}")
    set(file_list "${folder}/files.txt")
    string(REPLACE ";" "\n" file_lines "${ARG_FILES}")
    file(CONFIGURE OUTPUT "${file_list}" CONTENT "${file_lines}\n")

    add_custom_command(
        OUTPUT "${folder}/${ARG_HEADER}" "${folder}/${target}.cpp"
        COMMAND "${CMAKE_COMMAND}" -DFILE_LIST=${file_list} -DNAMESPACE=${ARG_NAMESPACE}
                -DHEADER=${folder}/${ARG_HEADER} -DSOURCE=${folder}/${target}.cpp
                -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embedded-files-write.cmake"
        DEPENDS ${ARG_FILES} "${file_list}" "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embedded-files-write.cmake"
        COMMENT "Embedding ${target}"
        VERBATIM)

    add_library(${target} STATIC "${folder}/${target}.cpp")
    target_include_directories(${target} INTERFACE "${folder}")
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE TRUE)
endfunction()
