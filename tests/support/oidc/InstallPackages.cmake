# Installs the test OpenID provider's npm packages (`npm ci` in the folder OIDC_DIR with
# the npm NPM). When npm fails (the registry out of reach and the cache empty), the build
# goes on: it says so, and the sign-in tests skip (SignInServers::unavailable()). The next
# build tries again.
execute_process(COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error
                WORKING_DIRECTORY ${OIDC_DIR}
                RESULT_VARIABLE result
                ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(WARNING "npm ci could not install the test OpenID provider's npm packages "
                    "(${errors}); the sign-in tests will be skipped")
endif()
