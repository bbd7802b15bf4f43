# Where a build's in-app updates come from. Nothing is built in: a packager who publishes
# signed releases (scripts/release) sets these; without a feed and a key the program never
# asks the network for updates and says that its updates come from where it was installed.
set(CUEWRIGHT_UPDATE_FEED_URL "" CACHE STRING
    "HTTPS address of the signed update feed (empty: this build does not update itself)")
set(CUEWRIGHT_UPDATE_PUBLIC_KEYS "" CACHE STRING
    "Base64 Ed25519 public keys that sign releases, newest first, separated by ';'")
option(CUEWRIGHT_UPDATE_AUTOMATIC_CHECKS "Check for updates automatically until the user changes it" OFF)

set(cw_update_feed "")
set(cw_update_keys "")
set(cw_update_automatic false)
if(NOT CUEWRIGHT_UPDATE_FEED_URL STREQUAL "" OR NOT CUEWRIGHT_UPDATE_PUBLIC_KEYS STREQUAL "")
  if(NOT CUEWRIGHT_UPDATE_FEED_URL MATCHES "^https://[A-Za-z0-9._~:/?#@!$&'()*+,;=%-]+$"
     OR CUEWRIGHT_UPDATE_FEED_URL MATCHES "^https://[/?#:]")
    message(FATAL_ERROR "CUEWRIGHT_UPDATE_FEED_URL must be an https:// address")
  endif()
  # The program refuses such an address: a request would go to the host after the "@".
  if(CUEWRIGHT_UPDATE_FEED_URL MATCHES "^https://[^/?#]*@")
    message(FATAL_ERROR "CUEWRIGHT_UPDATE_FEED_URL must not hold user information (\"…@host\")")
  endif()
  if(CUEWRIGHT_UPDATE_PUBLIC_KEYS STREQUAL "")
    message(FATAL_ERROR "CUEWRIGHT_UPDATE_FEED_URL needs CUEWRIGHT_UPDATE_PUBLIC_KEYS")
  endif()
  set(cw_update_feed "${CUEWRIGHT_UPDATE_FEED_URL}")
  foreach(key IN LISTS CUEWRIGHT_UPDATE_PUBLIC_KEYS)
    # An Ed25519 public key is 32 bytes: 43 base64 characters and one "=". The program
    # refuses any other length, and with it the whole configuration.
    string(LENGTH "${key}" cw_key_length)
    if(NOT key MATCHES "^[A-Za-z0-9+/]+=$" OR NOT cw_key_length EQUAL 44)
      message(FATAL_ERROR "Not a 32-byte key in base64 in CUEWRIGHT_UPDATE_PUBLIC_KEYS "
                          "(scripts/release keygen prints one): ${key}")
    endif()
    if(cw_update_keys STREQUAL "")
      set(cw_update_keys "\"${key}\"")
    else()
      string(APPEND cw_update_keys ", \"${key}\"")
    endif()
  endforeach()
  if(CUEWRIGHT_UPDATE_AUTOMATIC_CHECKS)
    set(cw_update_automatic true)
  endif()
endif()

# Read by the program from its own folder (UpdateSource); cmake/Install.cmake puts it there.
set(CW_UPDATE_SOURCE_FILE "${CMAKE_BINARY_DIR}/updates.json")
file(CONFIGURE OUTPUT "${CW_UPDATE_SOURCE_FILE}" CONTENT
"{\"feed\": \"${cw_update_feed}\", \"publicKeys\": [${cw_update_keys}], \"automaticChecks\": ${cw_update_automatic}}
" @ONLY)
