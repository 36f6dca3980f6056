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

#endif /* QVN_KEYVALUEPAIR_H */
