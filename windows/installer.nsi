; The Tillsheet installer: installs for the current user only, without
; administrator rights, into %LocalAppData%\Programs\Tillsheet, with a
; Start-menu shortcut and an entry under "Installed apps". Silent with /S.
; The uninstaller removes what the installer put there and never the user's
; data folder, %AppData%\Tillsheet.
;
; Defines from scripts/dist: VERSION, STAGE (the folder holding tillsheet.exe,
; README.txt and LICENSE.txt), ICON, SIZE_KB, OUTFILE, and SIGN (a command
; that signs the file named by its argument in place) when signing.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true
ManifestSupportedOS Win10

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tillsheet"
!define PUBLISHER "The Tillsheet developers"

Name "Tillsheet"
Caption "Tillsheet ${VERSION} Setup"
BrandingText "Tillsheet ${VERSION}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\Tillsheet"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "Tillsheet"
VIAddVersionKey /LANG=1033 "FileDescription" "Tillsheet ${VERSION} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) 2026 ${PUBLISHER}. MIT License."

!ifdef SIGN
  !uninstfinalize '${SIGN} "%1"'
!endif

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Tillsheet"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "${STAGE}\tillsheet.exe"
  File "${STAGE}\README.txt"
  File "${STAGE}\LICENSE.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\Tillsheet.lnk" "$INSTDIR\tillsheet.exe" "" "$INSTDIR\tillsheet.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Tillsheet"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tillsheet.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\Tillsheet.lnk"
  Delete "$INSTDIR\tillsheet.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: anything the user put there stays.
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; The counts in $APPDATA\Tillsheet are the user's and stay where they are.
SectionEnd
