/* Resources of mpegsplit.dll: read by the resource compiler and by the page's code, so plain
   preprocessor definitions only. */
#ifndef MPEGSPLIT_RESOURCE_IDS_H
#define MPEGSPLIT_RESOURCE_IDS_H

#define MPEGSPLIT_VERSION_MAJOR 1
#define MPEGSPLIT_VERSION_MINOR 0
#define MPEGSPLIT_VERSION_BUILD 0
#define MPEGSPLIT_VERSION_PATCH 1
#define MPEGSPLIT_VERSION_TEXT "1.0.0.1"

/* The version resource; the page looks it up by the name "#1". */
#define IDR_VERSION 1
/* The property page: its title string and dialog. */
#define IDS_PAGE_TITLE 1
#define IDD_SPLITTER_PAGE 105

/* The page's controls. */
#define IDC_MODE_TIME_STAMPS 1001
#define IDC_MODE_BYTE_RATE 1002
#define IDC_MODE_INDEX_SOURCE 1003
#define IDC_STORE_DEFAULT_MODE 1005
#define IDC_SUBPICTURES 1006
#define IDC_FILTER_SEEKING 1007
#define IDC_VERSION 1008
#define IDC_OPTION 1009

#endif
