; The per-user Windows installer of the player, built by tools/make-windows.sh:
;   makensis -DVERSION=1.08.3 -DFILES=<folder with the player and fmodex.dll>
;            -DOUTFILE=<installer.exe> -DICON=<icon.ico> tools/installer.nsi
; It installs the player and its engine library and nothing else into the
; user's own programs folder, where the updater can swap the player without
; administrator rights, and keeps the settings file with the favourites on
; every path, uninstall included.
;
; Exit codes of a silent run (/S): 0 installed; 2 the player is running in
; the folder (closed by nobody, so nothing was changed); 3 a file could not
; be written (the folder is left as it was).

Unicode true
; The player is a 64-bit program; a 64-bit installer also runs under a
; wine without 32-bit support.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "LogicLib.nsh"
!include "FileFunc.nsh"

!define PRODUCT "Velnor Vovavi Radio"
!define PLAYER "VELNOR_VOVAVI_VEDIRavod.exe"
!define ENGINE "fmodex.dll"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VelnorVovaviRadio"
; The player's main window class: a running player owns a window of it.
!ifndef WINDOW_CLASS
    !define WINDOW_CLASS "VelnorVovaviWindow"
!endif

Name "${PRODUCT}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION_QUAD}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "LegalCopyright" ""

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Asks the user to close a running player until it is gone; a silent
; install can't ask and ends with 2, having changed nothing.
!macro WaitForPlayerClosed un
Function ${un}WaitForPlayerClosed
    ${Do}
        FindWindow $0 "${WINDOW_CLASS}"
        ${If} $0 = 0
            Return
        ${EndIf}
        ${If} ${Silent}
            SetErrorLevel 2
            Quit
        ${EndIf}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
            "${PRODUCT} is running. Close it (tray icon, Quitter), then choose Retry." \
            IDRETRY retry
        SetErrorLevel 2
        Quit
        retry:
    ${Loop}
FunctionEnd
!macroend
!insertmacro WaitForPlayerClosed ""
!insertmacro WaitForPlayerClosed "un."

Section "Install"
    Call WaitForPlayerClosed
    SetOutPath "$INSTDIR"
    SetOverwrite on

    ; Both files land under temporary names first and replace the old ones
    ; only when both are written, so a full disk or a locked file never
    ; leaves a player without its engine (or the reverse).
    ClearErrors
    File "/oname=${PLAYER}.new" "${FILES}\${PLAYER}"
    File "/oname=${ENGINE}.new" "${FILES}\${ENGINE}"
    ${If} ${Errors}
        Delete "$INSTDIR\${PLAYER}.new"
        Delete "$INSTDIR\${ENGINE}.new"
        Call FailInstall
    ${EndIf}
    Delete "$INSTDIR\${PLAYER}.previous"
    Delete "$INSTDIR\${ENGINE}.previous"
    ${If} ${FileExists} "$INSTDIR\${PLAYER}"
        Rename "$INSTDIR\${PLAYER}" "$INSTDIR\${PLAYER}.previous"
    ${EndIf}
    ${If} ${FileExists} "$INSTDIR\${ENGINE}"
        Rename "$INSTDIR\${ENGINE}" "$INSTDIR\${ENGINE}.previous"
    ${EndIf}
    ClearErrors
    Rename "$INSTDIR\${PLAYER}.new" "$INSTDIR\${PLAYER}"
    Rename "$INSTDIR\${ENGINE}.new" "$INSTDIR\${ENGINE}"
    ${If} ${Errors}
        ; Put the old pair back.
        Delete "$INSTDIR\${PLAYER}"
        Delete "$INSTDIR\${ENGINE}"
        Rename "$INSTDIR\${PLAYER}.previous" "$INSTDIR\${PLAYER}"
        Rename "$INSTDIR\${ENGINE}.previous" "$INSTDIR\${ENGINE}"
        Delete "$INSTDIR\${PLAYER}.new"
        Delete "$INSTDIR\${ENGINE}.new"
        Call FailInstall
    ${EndIf}
    Delete "$INSTDIR\${PLAYER}.previous"
    Delete "$INSTDIR\${ENGINE}.previous"
    ; An updater left by an older version would compare releases with its
    ; own older version: the player writes a fresh one when it needs one.
    Delete "$INSTDIR\velnorupd.exe"

    WriteUninstaller "$INSTDIR\${UNINSTALLER}"

    ; The shortcut starts the player in its own folder: the settings file
    ; and the update's files live in the current folder.
    SetOutPath "$INSTDIR"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${PLAYER}" "" "$INSTDIR\${PLAYER}" 0

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PLAYER},0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Function FailInstall
    ${IfNot} ${Silent}
        MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} could not be written to $INSTDIR."
    ${EndIf}
    SetErrorLevel 3
    Quit
FunctionEnd

Section "Uninstall"
    Call un.WaitForPlayerClosed
    Delete "$INSTDIR\${PLAYER}"
    Delete "$INSTDIR\${ENGINE}"
    ; What updates leave beside the player.
    Delete "$INSTDIR\velnorupd.exe"
    Delete "$INSTDIR\lastlite.bak"
    Delete "$INSTDIR\${PLAYER}.old"
    Delete "$INSTDIR\${UNINSTALLER}"
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    ; Only when empty: user_radio.rqt with the favourites stays.
    RMDir "$INSTDIR"
SectionEnd
