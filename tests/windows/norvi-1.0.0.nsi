; The installer of norvi 1.0.0, kept to test the upgrade from it: it installed
; for all users (HKLM, Program Files) and its uninstaller deletes the
; examples and the results in Documents\norvi unasked. Built by the Windows
; suite: makensis -DSTAGE=<folder of the program files> -DICON=<norvi.ico>
; -DSETUP=<setup.exe>.
; Installs norvi.exe under Program Files, the examples into a norvi folder in
; the user's Documents, and a Start-menu shortcut that starts norvi in that
; folder (norvi works in the folder it is started in).
; Silent use: setup.exe /S [/D=folder]; Uninstall.exe /S.
; A 64-bit installer for the 64-bit program (it also runs where only
; 64-bit programs do).
Target amd64-unicode
SetCompressor /SOLID lzma

!define PRODUCT "norvi"
!define VERSION "1.0.0"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\norvi"

Name "${PRODUCT} ${VERSION}"
OutFile "${SETUP}"
InstallDir "$PROGRAMFILES64\norvi"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
BrandingText "${PRODUCT} ${VERSION}"
Icon "${ICON}"
UninstallIcon "${ICON}"

VIProductVersion "1.0.0.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey "LegalCopyright" ""

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "norvi"
  SetRegView 64
  SetOutPath "$INSTDIR"
  File "${STAGE}\norvi.exe"
  File "${STAGE}\README.txt"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  ; The examples go to the user who installs: a norvi run writes its files
  ; there. An edited norvi.d of an earlier installation is kept.
  SetShellVarContext current
  SetOutPath "$DOCUMENTS\norvi"
  SetOverwrite off
  File "${STAGE}\norvi.d"
  File "${STAGE}\norvi.gnu"
  SetOverwrite on
  ; The shortcut's working folder is the output folder in force.
  CreateShortcut "$SMPROGRAMS\norvi.lnk" "$INSTDIR\norvi.exe" "" "$INSTDIR\norvi.exe" 0 \
    SW_SHOWNORMAL "" "Isentropic flow of a perfect gas"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\norvi.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "norvi"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetRegView 64
  SetShellVarContext current
  Delete "$SMPROGRAMS\norvi.lnk"
  ; The examples and what norvi wrote beside them; the folder goes when
  ; nothing else of the user's is in it.
  Delete "$DOCUMENTS\norvi\norvi.d"
  Delete "$DOCUMENTS\norvi\norvi.gnu"
  Delete "$DOCUMENTS\norvi\norvi.s"
  Delete "$DOCUMENTS\norvi\norvi.dat"
  Delete "$DOCUMENTS\norvi\norvi.png"
  RMDir "$DOCUMENTS\norvi"

  Delete "$INSTDIR\norvi.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
