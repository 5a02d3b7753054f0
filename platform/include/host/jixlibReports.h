/* The host process's exported functions for its authentication reports:
 * whether the server writes each report category. */
#ifndef RADKYM_PLATFORM_HOST_JIXLIBREPORTS_H
#define RADKYM_PLATFORM_HOST_JIXLIBREPORTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Report categories: 0 accepted requests, 1 rejected requests, 2 requests
 * from unknown clients, 3 requests with a bad shared secret. Any other
 * number names no report. */

/* Switches the writing of the category's report on (non-zero) or off. A
 * number that names no report changes nothing. */
void jixlib_setReportState(int32_t category, uint8_t enable);

/* 1 while the server writes the category's report, else 0 (also for a
 * number that names no report). */
uint8_t jixlib_getReportState(int32_t category);

#ifdef __cplusplus
}
#endif

#endif
