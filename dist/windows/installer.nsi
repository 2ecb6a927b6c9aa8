; The installer of the three programs, for every user of the machine:
;   makensis -DVERSION=1.0.0 -DSTAGE=<installed folder> -DFILELIST=<its removal, .nsh>
;            -DOUTFILE=<setup.exe> -DICON=<.ico>
; Run it with /S for a silent install, the uninstaller with /S for a silent removal. The
; records in C:\klas318 are the teacher's: neither touches them.
; A 64-bit installer, as the programs are: it runs where they can.
Target amd64-unicode
SetCompressor /SOLID lzma
!include "x64.nsh"

Name "klas318 ${VERSION}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$PROGRAMFILES64\klas318"
InstallDirRegKey HKLM "Software\klas318" "InstallLocation"
RequestExecutionLevel admin
ShowInstDetails show
BrandingText "klas318 ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "klas318"
VIAddVersionKey "FileDescription" "klas318 ${VERSION} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "the klas318 developers"
VIAddVersionKey "LegalCopyright" "Copyright 2026 the klas318 developers"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\klas318"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP "klas318 needs 64-bit Windows." /SD IDOK
        Abort
    ${EndIf}
    SetRegView 64
FunctionEnd

Function un.onInit
    SetRegView 64
FunctionEnd

Section "klas318"
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    File /r "${STAGE}\*"
    WriteUninstaller "$INSTDIR\Uninstall.exe"

    ; Named as the programs' desktop entries are.
    CreateDirectory "$SMPROGRAMS\klas318"
    CreateShortcut "$SMPROGRAMS\klas318\Quorvel 1.lnk" "$INSTDIR\Quorvel1.exe" "" "$INSTDIR\Quorvel1.exe" 0 SW_SHOWNORMAL "" "Keep the class register: student IDs, names and total marks"
    CreateShortcut "$SMPROGRAMS\klas318\Quorvel 2.lnk" "$INSTDIR\Quorvel2.exe" "" "$INSTDIR\Quorvel2.exe" 0 SW_SHOWNORMAL "" "Keep the marks of three assignments for each student"
    CreateShortcut "$SMPROGRAMS\klas318\Brisquel.lnk" "$INSTDIR\Brisquel.exe" "" "$INSTDIR\Brisquel.exe" 0 SW_SHOWNORMAL "" "View the class register exactly as it is stored"

    WriteRegStr HKLM "Software\klas318" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "klas318 (Quorvel 1, Quorvel 2, Brisquel)"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "the klas318 developers"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Quorvel1.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; What the installer put there, by name: a folder chosen by the user may hold other files.
Section "Uninstall"
    SetShellVarContext all
    Delete "$SMPROGRAMS\klas318\Quorvel 1.lnk"
    Delete "$SMPROGRAMS\klas318\Quorvel 2.lnk"
    Delete "$SMPROGRAMS\klas318\Brisquel.lnk"
    RMDir "$SMPROGRAMS\klas318"

    !include "${FILELIST}"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"

    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    DeleteRegKey HKLM "Software\klas318"
SectionEnd
