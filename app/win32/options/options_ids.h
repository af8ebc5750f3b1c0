#pragma once
// Control ids of the options dialog (plain macros: windres reads this).

#include "resources/resource_ids.h"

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
