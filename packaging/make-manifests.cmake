# Writes the package manifests of a release from the downloads just built, into OUT:
#   winget/<id>.yaml, <id>.installer.yaml, <id>.locale.en-US.yaml   (winget, schema 1.12)
#   scoop/zaf-didud.json                                               (Scoop, the portable zip)
# Run by the build as `cmake -D<name>=<value>... -P make-manifests.cmake` with:
#   VERSION, PRODUCT, PUBLISHER, DESCRIPTION, HOMEPAGE, WINGET_ID   what the manifests say
#   RELEASE_URL   where the release's files are downloaded from; "{version}" stands for VERSION
#   SETUP, ZIP    the two downloads (their names and checksums go into the manifests)
#   TEMPLATES     the folder of the templates, OUT the folder to write into
cmake_minimum_required(VERSION 3.25)

foreach(name VERSION PRODUCT PUBLISHER DESCRIPTION HOMEPAGE WINGET_ID RELEASE_URL SETUP ZIP
             TEMPLATES OUT)
    if(NOT DEFINED ${name} OR "${${name}}" STREQUAL "")
        message(FATAL_ERROR "make-manifests.cmake: ${name} is not given")
    endif()
endforeach()

string(REPLACE "{version}" "${VERSION}" base "${RELEASE_URL}")
string(REGEX REPLACE "/+$" "" base "${base}")

function(download_of file url_var sha_var)
    get_filename_component(name "${file}" NAME)
    file(SHA256 "${file}" sha256)
    set(${url_var} "${base}/${name}" PARENT_SCOPE)
    set(${sha_var} "${sha256}" PARENT_SCOPE)
endfunction()
download_of("${SETUP}" SETUP_URL setup_sha256)
download_of("${ZIP}" ZIP_URL ZIP_SHA256_LOWER)
# winget writes its checksums in capitals, Scoop in small letters.
string(TOUPPER "${setup_sha256}" SETUP_SHA256)
string(TOUPPER "${ZIP_SHA256_LOWER}" ZIP_SHA256)

# A manifest of an earlier release or package name must not stay beside the new ones.
file(REMOVE_RECURSE "${OUT}/winget" "${OUT}/scoop")
set(winget "${OUT}/winget")
configure_file("${TEMPLATES}/winget/version.yaml.in" "${winget}/${WINGET_ID}.yaml" @ONLY)
configure_file("${TEMPLATES}/winget/installer.yaml.in" "${winget}/${WINGET_ID}.installer.yaml"
               @ONLY)
configure_file("${TEMPLATES}/winget/locale.yaml.in" "${winget}/${WINGET_ID}.locale.en-US.yaml"
               @ONLY)
configure_file("${TEMPLATES}/scoop/zaf-didud.json.in" "${OUT}/scoop/zaf-didud.json" @ONLY)
message(STATUS "manifests in ${OUT}: winget/${WINGET_ID}.*.yaml, scoop/zaf-didud.json")
