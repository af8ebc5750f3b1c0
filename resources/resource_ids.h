#pragma once
// Every resource and control id of the program, shared by the .rc files, the code, the tests
// and the tools (plain macros: windres reads this).

// Icons.
#define IDI_DIDUD 1              // application icon (16 to 256)
#define IDI_TRAY_READY 101       // tray image 0: ready
#define IDI_TRAY_ALERT_SET 102   // tray image 1: alert set
#define IDI_TRAY_NOT_WORKING 103 // tray image 2: not working

// Pictures (RCDATA).
#define IDR_PNG_OK 201     // 32x32 "ready" picture
#define IDR_PNG_NOK 202    // 32x32 "not working" picture
#define IDR_PNG_ABOUT 203  // the about dialog's picture
#define IDR_GIF_BANNER 204 // animated banner

// The options dialog's template and its controls.
#define IDD_OPTIONS 300
#define IDC_OPT_PHONE 301             // edtPhoneNumber
#define IDC_OPT_SECONDS 302           // tbseconds
#define IDC_OPT_SECONDS_LABEL 303     // lblseconds
#define IDC_OPT_SILENT_MODE 304       // cbSM
#define IDC_OPT_DISABLE_SM 305        // cbDisableSMAfterCall
#define IDC_OPT_AUTORUN 306           // cbAutoRun
#define IDC_OPT_START_MINIMIZED 307   // cbStartMinimized
#define IDC_OPT_USE_ICON 308          // cbUseIcon
#define IDC_OPT_DC_ACTIVATE 309       // cbDCActivate
#define IDC_OPT_MINIMIZE_ON_ALERT 310 // cbMinimizeOnDidudOn
#define IDC_OPT_ERROR 311             // lblerror
#define IDC_OPT_DURATION_GROUP 312    // gbDuration
#define IDC_OPT_PHONE_CAPTION 313
#define IDC_OPT_PLUS 314
#define IDC_OPT_EXAMPLE 315
#define IDC_OPT_RECOMMENDED 316

// The options dialog's "Phone line..." button, and the "Phone line" dialog's template and its
// controls.
#define IDC_OPT_PHONE_LINE 317 // btnPhoneLine
#define IDD_PHONE_LINE 500
#define IDC_PL_SKYPE 501    // rbSkype
#define IDC_PL_SIP 502      // rbSip
#define IDC_PL_SERVER 503   // edtServer
#define IDC_PL_USER 504     // edtUser
#define IDC_PL_AUTHNAME 505 // edtAuthName
#define IDC_PL_PASSWORD 506 // edtPassword
#define IDC_PL_UDP 507      // rbUdp
#define IDC_PL_TCP 508      // rbTcp
#define IDC_PL_REGISTER 509 // cbRegister
#define IDC_PL_TEST 510     // btnTestCall
#define IDC_PL_RESULT 511   // lblTestResult
#define IDC_PL_ERROR 512    // lblerror
#define IDC_PL_ACCOUNT_GROUP 513
#define IDC_PL_SERVER_LABEL 514
#define IDC_PL_USER_LABEL 515
#define IDC_PL_AUTHNAME_LABEL 516
#define IDC_PL_PASSWORD_LABEL 517
#define IDC_PL_TRANSPORT_LABEL 518
#define IDC_PL_LINE_GROUP 519
#define IDC_PL_TLS 520   // rbTls
#define IDC_PL_TRUST 521 // btnTrustCertificate
#define IDC_PL_DIAL_TARGET 530 // edtDialTarget
#define IDC_PL_DIAL_TARGET_LABEL 531

// The about dialog's template and its controls.
#define IDD_ABOUT 400
#define IDC_ABOUT_PICTURE 401
#define IDC_ABOUT_TITLE 402
#define IDC_ABOUT_AUTHOR 403
#define IDC_ABOUT_CREDIT 404
#define IDC_ABOUT_HELP 405
#define IDC_ABOUT_WATCHER 406

// The main window: its window class and its controls (made by the program, not from a
// template).
#define IDW_MAIN_CLASS "TForm1"
#define IDC_MAIN_SERVER_INFOS_GROUP 1001
#define IDC_MAIN_SERVER_NAME 1002 // edtServerName
#define IDC_MAIN_ADDR_CAPTION 1003
#define IDC_MAIN_SERVER_ADDR 1004 // lblserveuraddr
#define IDC_MAIN_GAME_STATE_CAPTION 1005
#define IDC_MAIN_GAME_STATE 1006 // lblgamestate
#define IDC_MAIN_ACTION_GROUP 1007
#define IDC_MAIN_DIDUD 1008   // cbDidud
#define IDC_MAIN_ABOUT 1009   // btnAbout
#define IDC_MAIN_OPTIONS 1010 // btnOptions
#define IDC_MAIN_CLOSE 1011   // btnClose
#define IDC_MAIN_STATUS_GROUP 1012
#define IDC_MAIN_SKYPE_CAPTION 1013
#define IDC_MAIN_SKYPE_STATUS 1014 // lblskypecnx
#define IDC_MAIN_WATCHER_CAPTION 1015
#define IDC_MAIN_WATCHER_STATUS 1016 // lblzafwst
#define IDC_MAIN_PHONE_WARNING 1017  // lblphonenumberst
#define IDC_MAIN_PICTURE_OK 1018     // pngOK
#define IDC_MAIN_PICTURE_NOT_OK 1019 // pngNOK
#define IDC_MAIN_MESSAGES_GROUP 1020
#define IDC_MAIN_BANNER 1021 // imAD
