# Imported targets for the Debian packages the project links against.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(spdlog REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(OpenCV REQUIRED COMPONENTS core imgproc videoio dnn)
pkg_check_modules(LEPT REQUIRED IMPORTED_TARGET lept)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(PANGO REQUIRED IMPORTED_TARGET pangocairo)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(EXIF REQUIRED IMPORTED_TARGET libexif)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(QPDF REQUIRED IMPORTED_TARGET libqpdf)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract)
pkg_check_modules(AVAHI REQUIRED IMPORTED_TARGET avahi-client)
pkg_check_modules(MHD REQUIRED IMPORTED_TARGET libmicrohttpd)
pkg_check_modules(URING REQUIRED IMPORTED_TARGET liburing)
# The fingerprint service (fprintd) is reached on the system bus.
pkg_check_modules(DBUS REQUIRED IMPORTED_TARGET dbus-1)
find_library(HPDF_LIBRARY NAMES hpdf REQUIRED)
find_path(HPDF_INCLUDE_DIR hpdf.h REQUIRED)
add_library(hpdf::hpdf UNKNOWN IMPORTED)
set_target_properties(hpdf::hpdf PROPERTIES IMPORTED_LOCATION ${HPDF_LIBRARY}
                      INTERFACE_INCLUDE_DIRECTORIES ${HPDF_INCLUDE_DIR})
# libcups has no pkg-config file on Debian (only cups-config).
find_library(CUPS_LIBRARY NAMES cups REQUIRED)
find_path(CUPS_INCLUDE_DIR cups/cups.h REQUIRED)
add_library(cups::cups UNKNOWN IMPORTED)
set_target_properties(cups::cups PROPERTIES IMPORTED_LOCATION ${CUPS_LIBRARY}
                      INTERFACE_INCLUDE_DIRECTORIES ${CUPS_INCLUDE_DIR})

# Data packages (no libraries): the held-out detection scenes draw on their photographs, GIMP
# patterns and documentation PDFs. Missing ones only stop that generator, so a warning suffices.
foreach(_skanvo_data /usr/share/wallpapers /usr/share/backgrounds/mate /usr/share/gimp/2.0/patterns
        /usr/share/debian-reference/debian-reference.en.pdf)
  if(NOT EXISTS ${_skanvo_data})
    message(WARNING "${_skanvo_data} is missing: run scripts/setup.sh for the held-out detection scenes")
  endif()
endforeach()
