#pragma once
// What this binary is: release version, commit and build type, fixed when
// the build was configured. Shown by --version and exported as build info.

namespace corvanel::app {

struct BuildIdentity {
  const char* version;
  const char* commit;  // `git describe` of the source tree, or "unknown"
  const char* build_type;
};

const BuildIdentity& build_identity();

}  // namespace corvanel::app
