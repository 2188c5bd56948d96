; SPDX-License-Identifier: GPL-3.0-or-later
; The Windows installer, made by packaging/windows/make-packages with Debian's NSIS (makensis):
; the VST3 into the common VST3 folder, the Standalone and orlisk-render.exe into the program
; folder with a Start-menu entry, and an uninstaller that removes exactly those. Presets and settings
; live in the user's own folders and stay. /S installs (and uninstalls) silently.
; Defined by make-packages: VERSION, PRODUCTS (the folder holding what is installed), OUTFILE.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!define VENDOR "Halvern"
!define PRODUCT "ORLISK"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${VENDOR} ${PRODUCT}"
!define VST3_FOLDER "$COMMONFILES64\VST3\${PRODUCT}.vst3"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${VENDOR}\${PRODUCT}"
BrandingText "${VENDOR} ${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${VENDOR}"
VIAddVersionKey "FileDescription" "${PRODUCT} broadcast voice processor installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "GPL-3.0-or-later"

Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles
LicenseData "${PRODUCTS}\LICENSE.txt"

Function .onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "ORLISK"
  SetOutPath "$INSTDIR"
  File "${PRODUCTS}\ORLISK.exe"
  File "${PRODUCTS}\orlisk-render.exe"
  File "${PRODUCTS}\LICENSE.txt"
  File "${PRODUCTS}\THIRD-PARTY.txt"
  File "${PRODUCTS}\README.txt"
  WriteUninstaller "$INSTDIR\Uninstall ORLISK.exe"

  SetOutPath "${VST3_FOLDER}\Contents\x86_64-win"
  File "${PRODUCTS}\ORLISK.vst3\Contents\x86_64-win\ORLISK.vst3"

  SetOutPath "$INSTDIR"
  CreateDirectory "$SMPROGRAMS\${VENDOR}"
  CreateShortcut "$SMPROGRAMS\${VENDOR}\${PRODUCT}.lnk" "$INSTDIR\ORLISK.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${VENDOR}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall ORLISK.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall ORLISK.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Exactly what the installer put down; a folder goes only when nothing else is left in it.
Section "Uninstall"
  Delete "$SMPROGRAMS\${VENDOR}\${PRODUCT}.lnk"
  RMDir "$SMPROGRAMS\${VENDOR}"

  Delete "${VST3_FOLDER}\Contents\x86_64-win\ORLISK.vst3"
  RMDir "${VST3_FOLDER}\Contents\x86_64-win"
  RMDir "${VST3_FOLDER}\Contents"
  RMDir "${VST3_FOLDER}"

  Delete "$INSTDIR\ORLISK.exe"
  Delete "$INSTDIR\orlisk-render.exe"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\THIRD-PARTY.txt"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\Uninstall ORLISK.exe"
  RMDir "$INSTDIR"
  RMDir "$INSTDIR\.."

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
