; Per-user installer for Korvel Connector, built by scripts/package-windows with Debian's makensis:
;   makensis -DVERSION=x.y.z -DFILES=<folder of the files to install> -DOUTFILE=<setup.exe> installer.nsi
; FILES holds korvel-connector.exe, korvel-connector-cli.exe, korvel.ico, LICENSE.txt and
; README.txt; the zip is made from the same folder.
;
; Command line: /S silent; /WATCH=1 and /PATH=1 take those options in a silent install (the
; window starts with both checked). The uninstaller takes /RESTORE=1 and /FORGETKEY=1.
; Exit codes: 0 done; 2 stopped with nothing changed (Korvel Connector still running, or a failed
; restore and the user chose not to go on); 3 installed or removed, but a step asked for (PATH,
; restore, forgetting the key, a file) failed.

Unicode true
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!ifndef VERSION
  !error "Give -DVERSION=x.y.z"
!endif
!ifndef FILES
  !error "Give -DFILES=<folder of the files to install>"
!endif
!ifndef OUTFILE
  !error "Give -DOUTFILE=<setup.exe>"
!endif

!define PRODUCT "Korvel Connector"
!define PUBLISHER "Korvel"
!define WINDOW_EXE "korvel-connector.exe"
!define CLI_EXE "korvel-connector-cli.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
; The names running instances hold; the window and the watchdog quit when the event is set.
!define QUIT_EVENT "Local\ai.korvel.Connector.quit"
!define WINDOW_MUTEX "Local\ai.korvel.Connector.window"
!define WATCH_MUTEX "Local\ai.korvel.Connector.watch"
!define SYNCHRONIZE 0x00100000
!define EVENT_MODIFY_STATE 0x0002
; Some step asked for failed, but the rest went through.
!define EXIT_STEP_FAILED 3
; Stopped before changing anything.
!define EXIT_STOPPED 2

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; Installing again goes where the last install went.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh

Var WantWatch
Var WantPath
Var WantRestore
Var WantForgetKey
Var StepFailed
Var FirstBox
Var SecondBox

!define MUI_ICON "${FILES}\korvel.ico"
!define MUI_UNICON "${FILES}\korvel.ico"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_WELCOME
Page custom OptionsPage OptionsPageLeave
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\${WINDOW_EXE}"
!insertmacro MUI_PAGE_FINISH

UninstPage custom un.OptionsPage un.OptionsPageLeave
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the fallback when the system's is none of these.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Russian"
!insertmacro MUI_LANGUAGE "Spanish"
!insertmacro MUI_LANGUAGE "SimpChinese"

!include "installer-texts.nsh"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright (c) 2026 The Korvel Connector authors (MIT License)"

; VAR becomes 1 for /NAME=1 on the command line, 0 for any other /NAME= value, and is left alone
; when the option is absent.
!macro OPTION_FROM_COMMAND_LINE NAME VAR
  Push $R0
  Push $R1
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/${NAME}=" $R1
  ${IfNot} ${Errors}
    ${If} $R1 == "1"
      StrCpy ${VAR} 1
    ${Else}
      StrCpy ${VAR} 0
    ${EndIf}
  ${EndIf}
  Pop $R1
  Pop $R0
!macroend

; Asks the running window and watchdog to quit and waits up to 10 s until neither name is held.
; Leaves 1 on the stack when none is left, 0 when one still runs.
!macro CLOSE_RUNNING_FUNCTION PREFIX
Function ${PREFIX}CloseRunning
  Push $0
  Push $1
  Push $2
  System::Call 'kernel32::OpenEventW(i ${EVENT_MODIFY_STATE}|${SYNCHRONIZE}, i 0, w "${QUIT_EVENT}") p.r0'
  ${If} $0 P<> 0
    DetailPrint "$(ClosingRunning)"
    System::Call 'kernel32::SetEvent(p r0)'
  ${EndIf}
  ${For} $1 0 50
    System::Call 'kernel32::OpenMutexW(i ${SYNCHRONIZE}, i 0, w "${WINDOW_MUTEX}") p.r2'
    ${If} $2 P= 0
      System::Call 'kernel32::OpenMutexW(i ${SYNCHRONIZE}, i 0, w "${WATCH_MUTEX}") p.r2'
    ${EndIf}
    ${If} $2 P= 0
      ${Break}
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r2)'
    Sleep 200
  ${Next}
  ; Later instances must not see a quit request that was meant for these.
  ${If} $0 P<> 0
    System::Call 'kernel32::ResetEvent(p r0)'
    System::Call 'kernel32::CloseHandle(p r0)'
  ${EndIf}
  ${If} $2 P= 0
    StrCpy $0 1
  ${Else}
    StrCpy $0 0
  ${EndIf}
  Pop $2
  Pop $1
  Exch $0
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING_FUNCTION ""
!insertmacro CLOSE_RUNNING_FUNCTION "un."

!macro STOP_UNLESS_CLOSED PREFIX
  Call ${PREFIX}CloseRunning
  Pop $0
  ${If} $0 != 1
    MessageBox MB_OK|MB_ICONSTOP "$(CloseAndRetry)" /SD IDOK
    SetErrorLevel ${EXIT_STOPPED}
    Abort "$(CloseAndRetry)"
  ${EndIf}
!macroend

; Shows two check boxes, each with a line of explanation under it.
!macro TWO_OPTIONS_PAGE INTRO FIRST FIRST_HINT FIRST_VAR SECOND SECOND_HINT SECOND_VAR
  nsDialogs::Create 1018
  Pop $0
  ${If} $0 == error
    Abort
  ${EndIf}
  ; Room for three lines of intro and two of each hint: the Russian texts are the longest.
  ${NSD_CreateLabel} 0 0 100% 30u "${INTRO}"
  Pop $0
  ${NSD_CreateCheckbox} 0 36u 100% 12u "${FIRST}"
  Pop $FirstBox
  ${NSD_CreateLabel} 12u 49u -12u 20u "${FIRST_HINT}"
  Pop $0
  ${NSD_CreateCheckbox} 0 74u 100% 12u "${SECOND}"
  Pop $SecondBox
  ${NSD_CreateLabel} 12u 87u -12u 20u "${SECOND_HINT}"
  Pop $0
  ${If} ${FIRST_VAR} == 1
    ${NSD_Check} $FirstBox
  ${EndIf}
  ${If} ${SECOND_VAR} == 1
    ${NSD_Check} $SecondBox
  ${EndIf}
  nsDialogs::Show
!macroend

!macro READ_TWO_OPTIONS FIRST_VAR SECOND_VAR
  ${NSD_GetState} $FirstBox $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy ${FIRST_VAR} 1
  ${Else}
    StrCpy ${FIRST_VAR} 0
  ${EndIf}
  ${NSD_GetState} $SecondBox $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy ${SECOND_VAR} 1
  ${Else}
    StrCpy ${SECOND_VAR} 0
  ${EndIf}
!macroend

Function .onInit
  ${If} ${Silent}
    StrCpy $WantWatch 0
    StrCpy $WantPath 0
  ${Else}
    StrCpy $WantWatch 1
    StrCpy $WantPath 1
  ${EndIf}
  !insertmacro OPTION_FROM_COMMAND_LINE WATCH $WantWatch
  !insertmacro OPTION_FROM_COMMAND_LINE PATH $WantPath
  StrCpy $StepFailed 0
FunctionEnd

Function OptionsPage
  !insertmacro MUI_HEADER_TEXT "$(OptionsTitle)" "$(OptionsSubtitle)"
  !insertmacro TWO_OPTIONS_PAGE "$(OptionsIntro)" "$(WatchOption)" "$(WatchHint)" $WantWatch \
    "$(PathOption)" "$(PathHint)" $WantPath
FunctionEnd

Function OptionsPageLeave
  !insertmacro READ_TWO_OPTIONS $WantWatch $WantPath
FunctionEnd

Section "-Install"
  !insertmacro STOP_UNLESS_CLOSED ""

  SetOutPath "$INSTDIR"
  File "${FILES}\${WINDOW_EXE}"
  File "${FILES}\${CLI_EXE}"
  File "${FILES}\korvel.ico"
  File "${FILES}\LICENSE.txt"
  File "${FILES}\README.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${WINDOW_EXE}" "" "$INSTDIR\korvel.ico" 0

  ; Written before --path-add, which records in this key whether it added the folder. Values
  ; only: an earlier install's PathEntryAdded must survive.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\korvel.ico"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K /G=0" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  ; The options say what the install ends with, also when installing again.
  ${If} $WantWatch == 1
    WriteRegStr HKCU "${RUN_KEY}" "${PRODUCT}" '"$INSTDIR\${WINDOW_EXE}" --watch'
  ${Else}
    DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
  ${EndIf}

  ${If} $WantPath == 1
    DetailPrint "$(AddingToPath)"
    ClearErrors
    ExecWait '"$INSTDIR\${WINDOW_EXE}" --path-add "$INSTDIR"' $0
    ${If} ${Errors}
      StrCpy $0 "-"
    ${EndIf}
    ${If} $0 != 0
      DetailPrint "$(PathAddFailed)"
      MessageBox MB_OK|MB_ICONEXCLAMATION "$(PathAddFailed)" /SD IDOK
      StrCpy $StepFailed 1
    ${EndIf}
  ${Else}
    ReadRegDWORD $1 HKCU "${UNINSTALL_KEY}" "PathEntryAdded"
    ${If} $1 == 1
      Call RemoveFromPath
    ${EndIf}
  ${EndIf}

  ${If} $StepFailed == 1
    SetErrorLevel ${EXIT_STEP_FAILED}
  ${EndIf}
SectionEnd

; Takes out the PATH entry an earlier --path-add made, and forgets that it made it.
!macro REMOVE_FROM_PATH_FUNCTION PREFIX
Function ${PREFIX}RemoveFromPath
  DetailPrint "$(RemovingFromPath)"
  ClearErrors
  ExecWait '"$INSTDIR\${WINDOW_EXE}" --path-remove "$INSTDIR"' $0
  ${If} ${Errors}
    StrCpy $0 "-"
  ${EndIf}
  ${If} $0 == 0
    DeleteRegValue HKCU "${UNINSTALL_KEY}" "PathEntryAdded"
  ${Else}
    DetailPrint "$(PathRemoveFailed)"
    MessageBox MB_OK|MB_ICONEXCLAMATION "$(PathRemoveFailed)" /SD IDOK
    StrCpy $StepFailed 1
  ${EndIf}
FunctionEnd
!macroend
!insertmacro REMOVE_FROM_PATH_FUNCTION ""
!insertmacro REMOVE_FROM_PATH_FUNCTION "un."

Function un.onInit
  StrCpy $WantRestore 0
  StrCpy $WantForgetKey 0
  !insertmacro OPTION_FROM_COMMAND_LINE RESTORE $WantRestore
  !insertmacro OPTION_FROM_COMMAND_LINE FORGETKEY $WantForgetKey
  StrCpy $StepFailed 0
FunctionEnd

Function un.OptionsPage
  !insertmacro MUI_HEADER_TEXT "$(UnOptionsTitle)" "$(UnOptionsSubtitle)"
  !insertmacro TWO_OPTIONS_PAGE "$(UnOptionsIntro)" "$(RestoreOption)" "$(RestoreHint)" $WantRestore \
    "$(ForgetKeyOption)" "$(ForgetKeyHint)" $WantForgetKey
FunctionEnd

Function un.OptionsPageLeave
  !insertmacro READ_TWO_OPTIONS $WantRestore $WantForgetKey
FunctionEnd

Section "Uninstall"
  ; A running watchdog would put Codex's settings back right after the restore.
  !insertmacro STOP_UNLESS_CLOSED "un."

  ; First, while the programs are still here; a refusal leaves everything installed.
  ${If} $WantRestore == 1
    DetailPrint "$(Restoring)"
    ; Only Korvel's settings go: what the user changed since stays in the files.
    nsExec::ExecToLog '"$INSTDIR\${CLI_EXE}" restore --all --keep-changes'
    Pop $0
    ${If} $0 != 0
      DetailPrint "$(RestoreFailed)"
      MessageBox MB_YESNO|MB_ICONEXCLAMATION "$(RestoreFailedGoOn)" /SD IDYES IDYES restore_failed_go_on
      SetErrorLevel ${EXIT_STOPPED}
      Abort "$(NothingRemoved)"
      restore_failed_go_on:
      StrCpy $StepFailed 1
    ${EndIf}
  ${EndIf}

  ${If} $WantForgetKey == 1
    DetailPrint "$(ForgettingKey)"
    nsExec::ExecToLog '"$INSTDIR\${CLI_EXE}" key forget'
    Pop $0
    ${If} $0 != 0
      DetailPrint "$(ForgetKeyFailed)"
      StrCpy $StepFailed 1
    ${EndIf}
  ${EndIf}

  DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
  ReadRegDWORD $0 HKCU "${UNINSTALL_KEY}" "PathEntryAdded"
  ${If} $0 == 1
    Call un.RemoveFromPath
  ${EndIf}

  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  ; Only the files this program put there: the folder may have been chosen with /D.
  ClearErrors
  Delete "$INSTDIR\${WINDOW_EXE}"
  Delete "$INSTDIR\${CLI_EXE}"
  Delete "$INSTDIR\korvel.ico"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\README.txt"
  ; Run in place (_?=), the uninstaller cannot delete itself: whoever ran it does.
  ${If} $EXEPATH != "$INSTDIR\uninstall.exe"
    Delete "$INSTDIR\uninstall.exe"
  ${EndIf}
  ${If} ${Errors}
    ; Kept registered, so the uninstaller can be run again.
    DetailPrint "$(FilesLeft)"
    MessageBox MB_OK|MB_ICONEXCLAMATION "$(FilesLeft)" /SD IDOK
    StrCpy $StepFailed 1
  ${Else}
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${EndIf}
  ; The window's browser profile and the watchdog's log; backups in the profile folder stay.
  ${If} $LOCALAPPDATA != ""
    RMDir /r "$LOCALAPPDATA\${PRODUCT}"
  ${EndIf}

  ${If} $StepFailed == 1
    SetErrorLevel ${EXIT_STEP_FAILED}
  ${EndIf}
SectionEnd
