; ZAF Didud's setup program: a per-user install that needs no administrator rights, into
; %LOCALAPPDATA%\Programs\ZAF Didud (or a folder picked on the first page or given with /D=),
; with a Start-menu shortcut, an entry in "Apps & features" and an uninstaller.
; Installing over an earlier copy upgrades it in place: a running ZAF Didud is asked to close
; first, and the settings in the registry are never touched.
;
; make-packages.sh builds it and defines:
;   VERSION       the version as the program shows it ("0.2")
;   VERSION_QUAD  the same in four numbers ("0.2.0.0"), as in the program's version resource
;   PRODUCT       the product's name ("ZAF Didud"): the folder, the shortcut, the entry's name
;   PUBLISHER     the publisher the entry shows (the winget manifest names both)
;   PAYLOAD       the folder holding didud.exe, README.txt and LICENSE.txt
;   ICON          the application icon
;   OUT_FILE      the setup program to write

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh
!include nsDialogs.nsh

!define PROGRAM "didud.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define SETTINGS_KEY "Software\morvi\VAREdazo"
; A running ZAF Didud is found the way its single-instance guard finds it: by its application
; window. WM_CLOSE there closes the program as its "Close" button does.
!define APP_WINDOW_CLASS "TDidudApplication"
!define APP_WINDOW_TITLE "ZAF Didud "
!define CLOSE_WAIT_MS 10000
; How long a file still held by an ending process is tried again before it is left.
!define FILE_FREE_WAIT_MS 10000
!define SYNCHRONIZE_AND_TERMINATE 0x00100001

Name "${PRODUCT}"
OutFile "${OUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An upgrade offers the folder of the copy already installed.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
Caption "${PRODUCT} ${VERSION} Setup"
UninstallCaption "${PRODUCT} ${VERSION} Uninstall"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM}"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"
!insertmacro MUI_PAGE_FINISH

UninstPage custom un.ConfirmPage un.ConfirmPageLeave
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; The setup program's version resource says what the program's own says.
VIProductVersion ${VERSION_QUAD}
VIFileVersion ${VERSION_QUAD}
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "MIT License, (c) ${PUBLISHER}"

; Asks every running ZAF Didud to close and waits for its process to end. A copy that has not
; ended after CLOSE_WAIT_MS (a dialog of its own may be open) is ended by a silent run and
; left to the user otherwise: Retry looks again, Cancel stops.
!macro DIDUD_CLOSE_RUNNING un
Function ${un}CloseRunningDidud
    Push $0
    Push $1
    Push $2
    Push $3
    StrCpy $3 0
    ${Do}
        FindWindow $0 "${APP_WINDOW_CLASS}" "${APP_WINDOW_TITLE}"
        ${If} $0 = 0
            ${Break}
        ${EndIf}
        IntOp $3 $3 + 1
        ${If} $3 > 5
            SetErrorLevel 2
            Abort "${PRODUCT} does not close."
        ${EndIf}
        DetailPrint "Asking the running ${PRODUCT} to close..."
        System::Call "user32::GetWindowThreadProcessId(p $0, *i .r1)"
        System::Call "kernel32::OpenProcess(i ${SYNCHRONIZE_AND_TERMINATE}, i 0, i $1) p .r2"
        SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
        ${If} $2 P= 0
            ; The process cannot be waited for: wait for its window to go instead.
            StrCpy $1 0
            ${Do}
                Sleep 100
                IntOp $1 $1 + 100
                System::Call "user32::IsWindow(p $0) i .r2"
                ${If} $2 = 0
                ${OrIf} $1 >= ${CLOSE_WAIT_MS}
                    ${Break}
                ${EndIf}
            ${Loop}
            ${Continue}
        ${EndIf}
        System::Call "kernel32::WaitForSingleObject(p r2, i ${CLOSE_WAIT_MS}) i .r1"
        ${If} $1 <> 0
        ${AndIf} ${Silent}
            DetailPrint "${PRODUCT} did not close in time: ending it."
            System::Call "kernel32::TerminateProcess(p r2, i 1)"
            System::Call "kernel32::WaitForSingleObject(p r2, i 5000)"
        ${ElseIf} $1 <> 0
            MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT} is still running. Close it \
                (a dialog of it may be open), then press Retry." IDRETRY retry
            System::Call "kernel32::CloseHandle(p r2)"
            Abort "${PRODUCT} is still running."
        ${EndIf}
        retry:
        System::Call "kernel32::CloseHandle(p r2)"
    ${Loop}
    Pop $3
    Pop $2
    Pop $1
    Pop $0
FunctionEnd
!macroend
!insertmacro DIDUD_CLOSE_RUNNING ""
!insertmacro DIDUD_CLOSE_RUNNING "un."

; Deletes a file that a process which is ending may still hold (the program just closed, or the
; uninstaller that started this copy of itself): tried again every 100 ms until it goes, for
; FILE_FREE_WAIT_MS at most. A file that is not there counts as gone.
Function un.DeleteWhenFree
    Exch $0
    Push $1
    StrCpy $1 0
    ${Do}
        ClearErrors
        Delete "$0"
        ${IfNot} ${Errors}
        ${OrIf} $1 >= ${FILE_FREE_WAIT_MS}
            ${Break}
        ${EndIf}
        Sleep 100
        IntOp $1 $1 + 100
    ${Loop}
    Pop $1
    Pop $0
FunctionEnd
!macro DELETE_WHEN_FREE file
    Push "${file}"
    Call un.DeleteWhenFree
!macroend

Section "${PRODUCT}" SecProgram
    SectionIn RO
    Call CloseRunningDidud

    SetOutPath "$INSTDIR"
    ClearErrors
    File "${PAYLOAD}/${PROGRAM}"
    File "${PAYLOAD}/README.txt"
    File "${PAYLOAD}/LICENSE.txt"
    ; A file that could not be replaced (ignored, or in a silent run) fails the install.
    ${If} ${Errors}
        SetErrorLevel 2
        Abort "A file of ${PRODUCT} could not be written in $INSTDIR."
    ${EndIf}
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"

    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${PROGRAM}" 0 \
        SW_SHOWNORMAL "" "Rings your phone when the game you watch ends"

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM},0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; The uninstaller's one page: what goes, and the choice to remove the settings as well.
Var RemoveSettingsBox
Var RemoveSettings

Function un.ConfirmPage
    !insertmacro MUI_HEADER_TEXT "Uninstall ${PRODUCT}" "Remove ${PRODUCT} from this computer."
    nsDialogs::Create 1018
    Pop $0
    ${If} $0 == error
        Abort
    ${EndIf}
    ${NSD_CreateLabel} 0 0 100% 30u "${PRODUCT} will be removed from $INSTDIR, with its \
        Start-menu shortcut and its start with Windows. A running ${PRODUCT} is asked to close."
    Pop $0
    ${NSD_CreateCheckbox} 0 40u 100% 12u "Also remove my settings"
    Pop $RemoveSettingsBox
    ${NSD_CreateLabel} 12u 54u -12u 24u "Your phone number and options stay otherwise, ready \
        for a later install."
    Pop $0
    GetDlgItem $0 $HWNDPARENT 1
    SendMessage $0 ${WM_SETTEXT} 0 "STR:&Uninstall"
    nsDialogs::Show
FunctionEnd

Function un.ConfirmPageLeave
    ${NSD_GetState} $RemoveSettingsBox $RemoveSettings
FunctionEnd

Section "Uninstall"
    Call un.CloseRunningDidud

    !insertmacro DELETE_WHEN_FREE "$INSTDIR\${PROGRAM}"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\LICENSE.txt"
    ; The debug log the program writes beside itself.
    !insertmacro DELETE_WHEN_FREE "$INSTDIR\log.txt"
    ; The uninstaller the user started returns as soon as it has started this copy of itself,
    ; and its file stays busy until its process has gone.
    !insertmacro DELETE_WHEN_FREE "$INSTDIR\${UNINSTALLER}"
    ; Only an empty folder goes: the user may have picked one that holds other files.
    RMDir "$INSTDIR"

    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    ; A start entry for a program that is gone fails at every logon.
    DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"

    ${If} $RemoveSettings == ${BST_CHECKED}
        DeleteRegKey HKCU "${SETTINGS_KEY}"
        DeleteRegKey /ifempty HKCU "Software\morvi"
    ${EndIf}
SectionEnd
