#pragma once
// Resource identifiers shared by the .rc files and the code (plain macros: windres reads this).

#define IDI_DIDUD 1              // application icon (16 to 256)
#define IDI_TRAY_READY 101       // tray image 0: ready
#define IDI_TRAY_ALERT_SET 102   // tray image 1: alert set
#define IDI_TRAY_NOT_WORKING 103 // tray image 2: not working

#define IDR_PNG_OK 201     // 32x32 "ready" picture
#define IDR_PNG_NOK 202    // 32x32 "not working" picture
#define IDR_PNG_ABOUT 203  // the about dialog's picture
#define IDR_GIF_BANNER 204 // animated banner

#define IDD_OPTIONS 300 // options dialog template (ids 301-349 are its controls)
#define IDD_ABOUT 400   // about dialog template, if made from a template (401-449 its controls)

// About dialog controls.
#define IDC_ABOUT_PICTURE 401
#define IDC_ABOUT_TITLE 402
#define IDC_ABOUT_AUTHOR 403
#define IDC_ABOUT_CREDIT 404
#define IDC_ABOUT_HELP 405
#define IDC_ABOUT_WATCHER 406
