/*
 * Builds the start line and the version text from macros fixed at compile time and from what some
 * linked libraries report at run time. About puts both together, with helpers that word the
 * compiler, OpenSSL and allocator parts.
 */
#include "server/version.hpp"

#include <string>

#include <openssl/crypto.h>
#include <openssl/opensslv.h>
#include <utf8proc.h>
#include <boost/version.hpp>
#include <nlohmann/json_fwd.hpp>

#if HEARTH_TCMALLOC
#include <gperftools/tcmalloc.h>
#endif

#include "logging/format.hpp"

namespace server {
namespace {

std::string compiler() {
#if defined(__clang__)
  return "clang " __clang_version__;
#elif defined(__GNUC__)
  return "g++ " __VERSION__;
#else
  return "unknown compiler";
#endif
}

// The OpenSSL that runs can be newer than the one built against; both matter
// when a TLS client fails.
std::string openssl() {
  std::string out = OpenSSL_version(OPENSSL_VERSION);
  // When both numbers agree the note is left out.
  if (OpenSSL_version_num() != OPENSSL_VERSION_NUMBER) out += " (built with " OPENSSL_VERSION_TEXT ")";
  return out;
}

std::string allocator() {
#if HEARTH_TCMALLOC
  int major = 0;
  int minor = 0;
  const char* patch = nullptr;
  const char* version = tc_version(&major, &minor, &patch);
  // Without a run-time version the text falls back on the one from the header built against.
  return std::string("tcmalloc (") + (version ? version : TC_VERSION_STRING) + ")";
#else
  return "the C library's malloc";
#endif
}

}  // namespace

config::Identity About() {
  const std::string sanitizer = HEARTH_SANITIZER;
  // A sanitizer of "none" adds nothing; any other name follows the build type after a comma.
  const std::string build = std::string(HEARTH_BUILD_TYPE) + (sanitizer == "none" ? "" : ", sanitizer " + sanitizer);
  config::Identity id;
  id.startLine = logging::Sprintf("Hearth %s (%s build) starting", HEARTH_VERSION, build);
  id.version = logging::Sprintf("Hearth %s\n", HEARTH_VERSION);
  id.version += logging::Sprintf("Build: %s, %s\n", build, compiler());
  // BOOST_VERSION packs three numbers into one: 108300 gives 1, then 1083 % 1000 = 83, then 0, so
  // "1.83.0". The utf8proc version is asked of the running library.
  id.version += logging::Sprintf("Boost %d.%d.%d, %s, utf8proc %s, libargon2 %s, nlohmann-json %d.%d.%d\n",
                                 BOOST_VERSION / 100000, BOOST_VERSION / 100 % 1000, BOOST_VERSION % 100, openssl(),
                                 utf8proc_version(), HEARTH_ARGON2_VERSION, NLOHMANN_JSON_VERSION_MAJOR,
                                 NLOHMANN_JSON_VERSION_MINOR, NLOHMANN_JSON_VERSION_PATCH);
  id.version += logging::Sprintf("Allocator: %s\n", allocator());
  id.version += logging::Sprintf("Service readiness (sd_notify): %s\n", HEARTH_SYSTEMD ? "yes" : "no");
  return id;
}

}  // namespace server
