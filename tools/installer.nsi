; The per-user Windows installer of the player, built by tools/make-windows.sh:
;   makensis -DVERSION=1.08.3 -DFILES=<folder with the player and fmodex.dll>
;            -DOUTFILE=<installer.exe> -DICON=<icon.ico>
;            -DBUILT_IN_SERVER=<the build's catalogue server>
;            [-DSIGN_SCRIPT=tools/authenticode.sh] tools/installer.nsi
; It installs the player and its engine library and nothing else into the
; user's own programs folder, where the updater can swap the player without
; administrator rights, and keeps the settings file with the favourites on
; every path, uninstall included. With SIGN_SCRIPT the installer and the
; uninstaller it carries are Authenticode-signed as they are made (the
; certificate comes from the environment, see tools/authenticode.sh).
;
; The catalogue server the player and its updater fetch from: a page asks
; for it (empty: the built-in one); a silent install takes /CATALOGUE=URL
; (/CATALOGUE= alone: the built-in one again) and otherwise keeps what an
; earlier install stored. It is stored for the user as the value
; CatalogueServer under HKCU\Software\Velnor Vovavi Radio, which the
; programs read when VELNOR_CATALOGUE_SERVER is not set.
;
; Exit codes of a silent run (/S): 0 installed; 2 the player is running in
; the folder (closed by nobody, so nothing was changed); 3 a file could not
; be written (the folder is left as it was); 4 /CATALOGUE= is not an http or
; https address (nothing was changed).

Unicode true
; The player is a 64-bit program; a 64-bit installer also runs under a
; wine without 32-bit support.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "nsDialogs.nsh"

!ifdef SIGN_SCRIPT
    !finalize 'bash "${SIGN_SCRIPT}" sign "%1"' = 0
    !uninstfinalize 'bash "${SIGN_SCRIPT}" sign "%1"' = 0
!endif

!define PRODUCT "Velnor Vovavi Radio"
!define PLAYER "VELNOR_VOVAVI_VEDIRavod.exe"
!define ENGINE "fmodex.dll"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VelnorVovaviRadio"
; What the installer stores for the programs (platform/windows/installed_settings.cpp).
!define SETTINGS_KEY "Software\${PRODUCT}"
!define CATALOGUE_VALUE "CatalogueServer"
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
Page custom CataloguePage CataloguePageLeave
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

Var Catalogue        ; the address to store; empty: the built-in server
Var CatalogueField

; "" when $0 is an address the programs take (http or https, a host, no
; blank, control character, quote, query or fragment), else the reason.
Function CheckCatalogue
    Push $1
    Push $2
    Push $3
    StrCpy $1 $0 7
    StrCpy $2 $0 8
    ${If} $1 == "http://"
        StrCpy $3 7
    ${ElseIf} $2 == "https://"
        StrCpy $3 8
    ${Else}
        StrCpy $0 "is not an http or https address"
        Goto done
    ${EndIf}
    StrCpy $1 $0 1 $3
    ${If} $1 == ""
    ${OrIf} $1 == "/"
        StrCpy $0 "names no server"
        Goto done
    ${EndIf}
    StrCpy $3 0
    ${Do}
        StrCpy $1 $0 1 $3
        ${If} $1 == ""
            StrCpy $0 ""
            Goto done
        ${EndIf}
        ${If} $1 == " "
        ${OrIf} $1 == "?"
        ${OrIf} $1 == "#"
        ${OrIf} $1 == "$\""
        ${OrIf} $1 == "$\t"
        ${OrIf} $1 == "$\r"
        ${OrIf} $1 == "$\n"
            StrCpy $0 "holds a blank, a quote, a query or a fragment"
            Goto done
        ${EndIf}
        IntOp $3 $3 + 1
    ${Loop}
    done:
    Pop $3
    Pop $2
    Pop $1
FunctionEnd

; The value of /CATALOGUE= on the command line in $0, up to the next blank
; (a closing quote of a quoted option left out); the error flag when the
; option is not there. FileFunc's GetOptions would cut the address at its
; first "/".
Function CatalogueOption
    Push $1
    Push $2
    Push $3
    ${GetParameters} $1
    StrLen $2 $1
    StrCpy $3 0
    ${Do}
        ${If} $3 >= $2
            SetErrors
            Goto done
        ${EndIf}
        StrCpy $0 $1 11 $3
        ${If} $0 == "/CATALOGUE="
            ${Break}
        ${EndIf}
        IntOp $3 $3 + 1
    ${Loop}
    IntOp $3 $3 + 11
    StrCpy $1 $1 "" $3
    StrCpy $0 ""
    StrCpy $3 0
    ${Do}
        StrCpy $2 $1 1 $3
        ${If} $2 == ""
        ${OrIf} $2 == " "
            ${Break}
        ${EndIf}
        IntOp $3 $3 + 1
    ${Loop}
    StrCpy $0 $1 $3
    StrCpy $2 $0 1 -1
    ${If} $2 == "$\""
        StrCpy $0 $0 -1
    ${EndIf}
    done:
    Pop $3
    Pop $2
    Pop $1
FunctionEnd

Function .onInit
    ; /CATALOGUE=URL sets the address, /CATALOGUE= clears it; without the
    ; option an earlier install's address stays.
    ClearErrors
    Call CatalogueOption
    StrCpy $Catalogue $0
    ${If} ${Errors}
        ReadRegStr $Catalogue HKCU "${SETTINGS_KEY}" "${CATALOGUE_VALUE}"
    ${ElseIf} $Catalogue != ""
        StrCpy $0 $Catalogue
        Call CheckCatalogue
        ${If} $0 != ""
            ${IfNot} ${Silent}
                MessageBox MB_OK|MB_ICONSTOP "/CATALOGUE=$Catalogue $0."
            ${EndIf}
            SetErrorLevel 4
            Quit
        ${EndIf}
    ${EndIf}
FunctionEnd

Function CataloguePage
    nsDialogs::Create 1018
    Pop $0
    ${NSD_CreateLabel} 0 0 100% 48u "Where the player fetches its stations: the address of a catalogue server (http:// or https://), for example http://radio.example.net:8080.$\r$\n$\r$\nLeave it empty for the built-in server, ${BUILT_IN_SERVER}."
    Pop $0
    ${NSD_CreateLabel} 0 56u 100% 10u "Catalogue server:"
    Pop $0
    ${NSD_CreateText} 0 68u 100% 12u "$Catalogue"
    Pop $CatalogueField
    nsDialogs::Show
FunctionEnd

Function CataloguePageLeave
    ${NSD_GetText} $CatalogueField $Catalogue
    ${If} $Catalogue != ""
        StrCpy $0 $Catalogue
        Call CheckCatalogue
        ${If} $0 != ""
            MessageBox MB_OK|MB_ICONEXCLAMATION "$Catalogue $0."
            Abort
        ${EndIf}
    ${EndIf}
FunctionEnd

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

    ${If} $Catalogue == ""
        DeleteRegValue HKCU "${SETTINGS_KEY}" "${CATALOGUE_VALUE}"
    ${Else}
        WriteRegStr HKCU "${SETTINGS_KEY}" "${CATALOGUE_VALUE}" "$Catalogue"
    ${EndIf}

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
    ; Left by a start cut off while it put the engine it carries in place.
    Delete "$INSTDIR\${ENGINE}.new"
    Delete "$INSTDIR\${UNINSTALLER}"
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    DeleteRegKey HKCU "${SETTINGS_KEY}"
    ; Only when empty: user_radio.rqt with the favourites stays.
    RMDir "$INSTDIR"
SectionEnd
