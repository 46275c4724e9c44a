#include "app/build_identity.h"

// Given by the build for this file only (see CMakeLists.txt), so that a new
// commit recompiles one small file.
#ifndef CORVANEL_VERSION
#define CORVANEL_VERSION "unknown"
#endif
#ifndef CORVANEL_GIT_DESCRIBE
#define CORVANEL_GIT_DESCRIBE "unknown"
#endif
#ifndef CORVANEL_BUILD_TYPE
#define CORVANEL_BUILD_TYPE "unknown"
#endif

namespace corvanel::app {

const BuildIdentity& build_identity() {
  static const BuildIdentity identity{CORVANEL_VERSION, CORVANEL_GIT_DESCRIBE, CORVANEL_BUILD_TYPE};
  return identity;
}

}  // namespace corvanel::app
