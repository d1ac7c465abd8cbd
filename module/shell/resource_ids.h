/* Numbers shared by the module's code and its resource script: strings,
 * dialogs, controls, icons and images. Only #define lines, so that the
 * resource compiler reads this file too. */
#ifndef WRECK_RESOURCE_IDS_H
#define WRECK_RESOURCE_IDS_H

/* String table */
#define IDS_KEY_PROTECTED 1000
#define IDS_INI_FILE 1001
#define IDS_PASSWORD_SECTION 1002
#define IDS_KEY_PASSWORD 1003
#define IDS_TEXT_MISMATCH 1004
#define IDS_CAPTION_CHANGE_PASSWORD 1005
#define IDS_TEXT_WRONG_OLD 1006
#define IDS_SECTION_NAME 1007
#define IDS_TEXT_NO_HELP 1008
#define IDS_HELP_FILE 1009

/* Icon and images */
#define IDI_SAVER 100
#define IDB_FIRST_ERROR_BOX 100
#define ERROR_BOX_COUNT 4

/* Dialogs */
#define DLG_CHANGE_PASSWORD 2000
#define DLG_GET_PASSWORD 2001
#define DLG_INVALID_PASSWORD 2002
#define DLG_CONFIGURE 2003

/* Controls of the configuration dialog */
#define IDC_PASSWORD_PROTECTED 100
#define IDC_SET_PASSWORD 101
#define IDC_CLEAR_SCREEN 103
#define IDC_ABOUT 104

/* Controls of the password dialogs */
#define IDC_OLD_PASSWORD_LABEL 100
#define IDC_NEW_PASSWORD_LABEL 101
#define IDC_RETYPE_PASSWORD_LABEL 102
#define IDC_PASSWORD_LABEL 103
#define IDC_OLD_PASSWORD 104
#define IDC_NEW_PASSWORD 105
#define IDC_RETYPE_PASSWORD 106
#define IDC_PASSWORD 107
#define IDC_DIALOG_ICON 108
#define IDC_HELP 109

#endif
