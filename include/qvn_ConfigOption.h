/* Configuration options accepted when the platform context is created. */
#ifndef QVN_CONFIGOPTION_H
#define QVN_CONFIGOPTION_H

#include "qvn_KeyValuePair.h"
#include "qvn_Types.h"

/* Id of a configuration option. */
typedef enum qvnConfigOptionInternal {
    qvnConfigOptionInternal_DisableZvns = 0x4a7a1fe4
} qvnConfigOptionInternal;

/* Builds the option record for `option` with `value` (0 false, 1 true): key the option's name,
 * type INTEGER, integer value `value`. Another value, or an unknown option, is logged and gives
 * a record whose key is null (value 0 for a bad value; the value kept for an unknown option).
 * Never fails otherwise. */
QVN_EXPORT qvnKeyValuePair qvn_ConfigOption_CreateInternal(qvnConfigOptionInternal option,
                                                           int32_t value);

/* The option's name ("DisableZvns"); null, after a log line, for an unknown option. */
QVN_EXPORT const char* qvnConfigOptionInternal_toString(qvnConfigOptionInternal option);

#endif /* QVN_CONFIGOPTION_H */
