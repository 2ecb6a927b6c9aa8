; The installer of the three programs, for every user of the machine:
;   makensis -DVERSION=1.0.0 -DSTAGE=<installed folder> -DFILELIST=<its removal, .nsh>
;            -DOUTFILE=<setup.exe> -DICON=<.ico>
; Run it with /S for a silent install, the uninstaller with /S for a silent removal. The
; records in C:\klas318 are the teacher's: neither touches them.
; A 64-bit installer, as the programs are: it runs where they can.
Target amd64-unicode
SetCompressor /SOLID lzma
!include "x64.nsh"
!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

Name "klas318 ${VERSION}"
OutFile "${OUTFILE}"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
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

!define RECORDS_KEPT "The class records are kept in C:\klas318, not with the programs: \
    installing, updating and uninstalling never change or remove them."

!define MUI_WELCOMEPAGE_TEXT "This installs Quorvel 1 (the register editor), Quorvel 2 (the \
    marks editor) and Brisquel (the register viewer) for every user of this computer.$\r$\n$\r$\n\
    ${RECORDS_KEPT}$\r$\n$\r$\nClose the three programs if they are open, then click Next."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "The programs are in the Start menu, under klas318.$\r$\n$\r$\n\
    ${RECORDS_KEPT}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\Quorvel1.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start Quorvel 1, the register editor"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "This removes the three programs from this computer. \
    ${RECORDS_KEPT}"
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; A program that is open keeps its files in use: they could be neither replaced nor removed,
; and its records entered but not saved would be lost. Each is asked to be closed first; a
; silent run stops instead (exit status 2), reporting no success.
; Adds TITLE to the list in $1 ("Quorvel 1, Brisquel") when a window of that title is open.
!macro ADD_IF_OPEN TITLE
    FindWindow $0 "" "${TITLE}"
    ${If} $0 <> 0
        ${If} $1 != ""
            StrCpy $1 "$1, "
        ${EndIf}
        StrCpy $1 "$1${TITLE}"
    ${EndIf}
!macroend
!macro CLOSE_PROGRAMS UN
Function ${UN}closePrograms
    ${Do}
        StrCpy $1 ""
        !insertmacro ADD_IF_OPEN "Quorvel 1"
        !insertmacro ADD_IF_OPEN "Quorvel 2"
        !insertmacro ADD_IF_OPEN "Brisquel"
        ${If} $1 == ""
            Return
        ${EndIf}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Open now: $1.$\r$\n$\r$\nSave what you \
            entered and close it, then click Retry." /SD IDCANCEL IDRETRY again
        SetErrorLevel 2
        Quit
        again:
    ${Loop}
FunctionEnd
!macroend
!insertmacro CLOSE_PROGRAMS ""
!insertmacro CLOSE_PROGRAMS "un."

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
    Call closePrograms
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
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Readme" "$INSTDIR\README.txt"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "HelpLink" "$INSTDIR\README.txt"
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; What the installer put there, by name: a folder chosen by the user may hold other files.
Section "Uninstall"
    Call un.closePrograms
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
