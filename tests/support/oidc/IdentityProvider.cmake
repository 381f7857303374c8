# The OpenID provider of the sign-in tests. Its npm packages are installed from the
# committed lock file with `npm ci` into the build tree, never into the sources, together
# with a copy of the provider's script (node finds the packages beside the script). A build
# that cannot reach the npm registry goes on without them (InstallPackages.cmake).
find_program(CORVANE_NODE node)
find_program(CORVANE_NPM npm)
if(NOT CORVANE_NODE OR NOT CORVANE_NPM)
    message(FATAL_ERROR "The tests need node and npm: run scripts/install-deps.sh test")
endif()

set(oidc_source ${CMAKE_CURRENT_LIST_DIR})
set(oidc_dir ${PROJECT_BINARY_DIR}/tests/oidc)
set(oidc_outputs)
foreach(file package.json package-lock.json .npmrc provider.mjs)
    add_custom_command(OUTPUT ${oidc_dir}/${file}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${oidc_source}/${file} ${oidc_dir}/${file}
        DEPENDS ${oidc_source}/${file} VERBATIM)
    list(APPEND oidc_outputs ${oidc_dir}/${file})
endforeach()
add_custom_command(OUTPUT ${oidc_dir}/node_modules/.package-lock.json
    COMMAND ${CMAKE_COMMAND} -DNPM=${CORVANE_NPM} -DOIDC_DIR=${oidc_dir}
            -P ${oidc_source}/InstallPackages.cmake
    DEPENDS ${oidc_dir}/package.json ${oidc_dir}/package-lock.json ${oidc_dir}/.npmrc
            ${oidc_source}/InstallPackages.cmake
    COMMENT "Installing the test OpenID provider's npm packages" VERBATIM)
add_custom_target(corvane_identity_provider ALL
    DEPENDS ${oidc_outputs} ${oidc_dir}/node_modules/.package-lock.json)

set(CORVANE_IDENTITY_PROVIDER ${oidc_dir}/provider.mjs)
