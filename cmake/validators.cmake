# The common plug-in validators on the built bundles: the VST3 SDK's validator on the VST3, and
# pluginval at its highest strictness on the VST3 and the LV2. Neither is in Debian; they are
# looked for in ../shared/tools beside the checkout, and each check is skipped (exit 77) without
# them. Each runs under a display and in a home of its own (tests/hosts/isolated.sh).
set(QUIRLO_VALIDATOR_TOOLS "${CMAKE_SOURCE_DIR}/../shared/tools"
    CACHE PATH "Where the plug-in validators (vst3-validator, pluginval) are")

function(quirlo_add_validation name validator bundle)
    add_test(NAME validate.${name}
        COMMAND "${CMAKE_SOURCE_DIR}/tests/hosts/isolated.sh" "${CMAKE_SOURCE_DIR}/tests/hosts/validate.sh"
                "${QUIRLO_VALIDATOR_TOOLS}" ${validator} "${bundle}")
    set_tests_properties(validate.${name} PROPERTIES LABELS hosts TIMEOUT 300 SKIP_RETURN_CODE 77)
endfunction()

quirlo_add_validation(vst3_sdk vst3-validator "$<TARGET_FILE_DIR:Quirlo_VST3>/../..")
quirlo_add_validation(pluginval_vst3 pluginval "$<TARGET_FILE_DIR:Quirlo_VST3>/../..")
quirlo_add_validation(pluginval_lv2 pluginval "$<TARGET_FILE_DIR:Quirlo_LV2>")
