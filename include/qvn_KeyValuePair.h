/* Typed key/value pairs: request parameters, data stores, headers and configuration options. */
#ifndef QVN_KEYVALUEPAIR_H
#define QVN_KEYVALUEPAIR_H

#include "qvn_Enums.h"
#include "qvn_Types.h"

/* One pair. Only the value field that `valueType` names is meaningful. */
typedef struct qvnKeyValuePair {
    const char* key;
    qvnKeyValuePairType valueType;
    const char* stringValue;
    int32_t intValue;
    double doubleValue;
} qvnKeyValuePair;

/* The pair (key, STRING, value). Nothing is copied: the pair points at the caller's texts,
 * which must outlive every export call that receives it. Returns the pair; logs nothing. */
QVN_EXPORT qvnKeyValuePair qvnKeyValuePair_makeString(const char* key, const char* value);

/* The pair (key, INTEGER, value); the key is not copied. Returns the pair; logs nothing. */
QVN_EXPORT qvnKeyValuePair qvnKeyValuePair_makeInt(const char* key, int value);

/* The pair (key, DOUBLE, value); the key is not copied. Returns the pair; logs nothing. */
QVN_EXPORT qvnKeyValuePair qvnKeyValuePair_makeDouble(const char* key, double value);

#endif /* QVN_KEYVALUEPAIR_H */
