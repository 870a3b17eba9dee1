#pragma once

namespace orviwin {

// Size of each of the two texts that describeWindowsVersion writes.
constexpr int versionDescriptionSize = 255;

// Writes the version as "major.minor" and the family name ("Windows NT",
// "Windows 2000", "Win32s on Windows 3.1" or "Windows 95") into two caller
// buffers of versionDescriptionSize bytes. The family name is left as given
// for an unknown platform. Returns 0, -1 for a missing buffer, -2 when the
// system does not tell its version.
int describeWindowsVersion(char* versionText, char* familyName);

} // namespace orviwin
