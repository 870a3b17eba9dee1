# The DLLs that orviwin.jar carries: a folder under the jar's native/ resources
# (named for the Windows architecture, as NativeLibrary looks it up) and the DLL
# of dist/ that goes in it; each folder holds the default DLL and the Unicode
# one (orviwin.text=unicode).
set(ORVIWIN_NATIVES
  windows-x86-64 orviwin64
  windows-x86-64 orviwin64u
  windows-x86 orviwin32
  windows-x86 orviwin32u
  windows-aarch64 orviwinarm64
  windows-aarch64 orviwinarm64u)
